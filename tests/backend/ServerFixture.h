#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ScratchPostgres.h"
#include "ServerHarness.h"
#include "platform/ScratchFolder.h"

// The --db address of the store kind a test runs for: "postgresql" starts a
// scratch server of its own (Address() empty and Why() telling when it could not),
// anything else is a SQLite file in the folder.
class ScratchStore {
public:
    ScratchStore(const std::string& kind, const std::filesystem::path& folder, const std::string& file = "s.sqlite") {
        if (kind != "postgresql") {
            address = "sqlite:" + (folder / file).string();
            return;
        }
        postgres = std::make_unique<ScratchPostgres>();
        if (postgres->Ok()) address = postgres->Url();
    }
    const std::string& Address() const { return address; }
    std::string Why() const { return postgres ? postgres->Why() : ""; }

private:
    std::unique_ptr<ScratchPostgres> postgres;
    std::string address;
};

// A test with callbreak-server on a SQLite file in its scratch folder and a client of it.
class ServerTest : public ::testing::Test {
protected:
    ServerProcess& StartServer(nlohmann::json config = nlohmann::json::object(), std::vector<std::string> args = {}) {
        server = std::make_unique<ServerProcess>(dir.path, "sqlite:" + (dir / "server.sqlite").string(), config);
        server->AddArgs(args);
        EXPECT_TRUE(server->Start()) << server->Log();
        api = std::make_unique<ApiClient>(server->Port());
        return *server;
    }
    // Logs a new device in; its ticket.
    std::string Ticket(const std::string& customId) {
        ApiAnswer login = api->Login(customId);
        EXPECT_EQ(login.status, 200) << login.body;
        return login.status == 200 ? login.body["sessionTicket"].get<std::string>() : "";
    }

    ScratchFolder dir;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<ApiClient> api;
};
