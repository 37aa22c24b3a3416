// A won match's prize over a real callbreak-server, the process killed at each of
// the last durable steps: the prize's ledger write with the balance, the server's
// answer, the ledger's removal. The next start ends with the device and the server
// at the uninterrupted run's balance: the prize applied once, never given back.
#include <gtest/gtest.h>

#include "ProcessSupport.h"
#include "SimTestSupport.h"
#include "backend/ServerHarness.h"

namespace {
using namespace killtest;

// The server's balance of the account of the data folder's device.
long long ServerCoins(const ServerProcess& server, const fs::path& dir) {
    std::string device;
    std::ifstream(dir / "device_id") >> device;
    ApiClient api(server.Port());
    ApiAnswer login = api.Post("/v1/login", nlohmann::json{{"customId", device}});
    if (login.status != 200) return -1;
    ApiAnswer inventory = api.Get("/v1/inventory", login.body["sessionTicket"].get<std::string>());
    return inventory.status == 200 ? inventory.body["virtualCurrency"]["GD"].get<long long>() : -1;
}

bool LedgerEmpty(const fs::path& dir) { return ReadText(dir / "prefs.json").find("CoinLedger.") == std::string::npos; }
}  // namespace

TEST(LedgerKillOverAServer, APrizeKilledAtAnyOfItsStepsReachesTheServerOnce) {
    ASSERT_TRUE(fs::exists(Binary())) << Binary();
    ScratchFolder serverDir;
    ServerProcess server(serverDir.path, "sqlite:" + (serverDir / "server.sqlite").string(),
                         nlohmann::json{{"startingBalance", 2000}});
    ASSERT_TRUE(server.Start()) << server.Log();
    ScratchRecord scratch("whole.jsonl");
    const std::vector<std::string> match = {"sim", "--human", "ai", "--seed", "11", "--backend", server.Url()};
    auto run = [&](const fs::path& dir, std::vector<std::string> more) {
        std::vector<std::string> all = match;
        all.insert(all.end(), {"--data-dir", dir.string()});
        all.insert(all.end(), more.begin(), more.end());
        return RunBinary(all, scratch.dir / "run.out");
    };
    const fs::path wholeDir = scratch.dir / "whole";
    fs::create_directories(wholeDir);
    ASSERT_EQ(run(wholeDir, {}).exitCode, 0);
    const long long whole = ReadCoins(wholeDir).device;
    ASSERT_EQ(whole, 2400);  // the seed's match is a win
    EXPECT_EQ(ServerCoins(server, wholeDir), whole);
    EXPECT_TRUE(LedgerEmpty(wholeDir));
    // The last step that kills: killed for every count up to it, never after.
    int killed = 1, survived = 1000;
    while (survived - killed > 1) {
        const int middle = (killed + survived) / 2;
        const fs::path dir = scratch.dir / ("probe" + std::to_string(middle));
        fs::create_directories(dir);
        (run(dir, {"--kill-after", std::to_string(middle)}).killed ? killed : survived) = middle;
    }
    ASSERT_GT(killed, 10);
    // From the last: the removal, the server's answer, the journal's paid mark, the prize's write.
    for (int at = killed; at >= killed - 3; --at) {
        SCOPED_TRACE("killed after step " + std::to_string(at));
        const fs::path dir = scratch.dir / ("end" + std::to_string(at));
        fs::create_directories(dir);
        ASSERT_TRUE(run(dir, {"--kill-after", std::to_string(at)}).killed);
        if (at >= killed - 1) {
            EXPECT_EQ(ServerCoins(server, dir), whole);  // the server had the prize
        } else {
            EXPECT_FALSE(LedgerEmpty(dir));  // the prize waits in the ledger
        }
        for (int start = 0; start < 2; ++start) {
            const Outcome resumed = run(dir, {"--resume"});
            EXPECT_EQ(resumed.exitCode, 0) << resumed.out;
            EXPECT_EQ(ReadCoins(dir).device, whole);
            EXPECT_EQ(ServerCoins(server, dir), whole);
            EXPECT_TRUE(LedgerEmpty(dir));
        }
    }
}
