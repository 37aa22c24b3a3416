// Request bodies of the back-end's API, each posted to one of its routes (the
// input's first byte picks which) on a server running in this process on loopback.
// A body the API cannot use is the caller's fault: the answer must be a 2xx or a
// 4xx with a JSON error, never a 5xx or no answer.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "FuzzSupport.h"
#include "backend/DailyStore.h"
#include "backend/OpenServerStore.h"
#include "backend/server/BackendApi.h"
#include "backend/server/DailyBoard.h"
#include "backend/server/HttpServer.h"

namespace {
struct LiveServer {
    std::unique_ptr<ServerStore> store;
    std::unique_ptr<DailyStore> dailyStore;
    std::unique_ptr<DailyBoard> daily;
    std::unique_ptr<BackendApi> api;
    std::unique_ptr<HttpServer> http;
    std::thread listener;
    std::unique_ptr<httplib::Client> client;
    std::string ticket;
};

[[noreturn]] void Fail(const std::string& why) {
    std::cerr << "server_request_fuzz: " << why << "\n";
    std::abort();
}

// Started once and left running until the process ends.
LiveServer& Server() {
    static LiveServer* server = [] {
        std::freopen("/dev/null", "w", stdout);  // the server's request log
        auto* s = new LiveServer;
        const auto dir = fuzz::ScratchDir("server");
        ServerSettings settings;
        settings.loginsPerMinute = 0;
        settings.threads = 4;
        std::string why;
        s->store = OpenServerStore("sqlite:" + (dir / "store.sqlite").string(), BackendStoreSettings{"GD", 100, 5000}, why);
        if (!s->store) Fail("cannot open the store: " + why);
        const std::string db = "sqlite:" + (dir / "store.sqlite").string();
        s->dailyStore = OpenDailyStore(db, why);
        if (!s->dailyStore) Fail("cannot open the daily store: " + why);
        // The day of the daily route below.
        s->daily = std::make_unique<DailyBoard>(s->dailyStore.get(), "fuzz-secret", [] { return int64_t{1798200000}; });
        s->api = std::make_unique<BackendApi>(*s->store, settings);
        s->api->ServeDaily(s->daily.get());
        s->http = std::make_unique<HttpServer>(HttpLimits{}, 4, 1);
        s->api->Mount(*s->http);
        const int port = s->http->Listen("127.0.0.1", 0);
        if (port <= 0) Fail("cannot listen on loopback");
        s->listener = std::thread([s] { s->http->Run(); });
        s->client = std::make_unique<httplib::Client>("127.0.0.1", port);
        s->client->set_keep_alive(true);
        s->client->set_tcp_nodelay(true);
        auto login = s->client->Post("/v1/login", R"({"customId":"fuzz","createAccount":true})", "application/json");
        if (!login || login->status != 200) Fail("cannot log in");
        s->ticket = nlohmann::json::parse(login->body).at("sessionTicket").get<std::string>();
        return s;
    }();
    return *server;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const routes[] = {"/v1/login",  "/v1/currency/add", "/v1/currency/subtract", "/v1/data",
                                         "/v1/events", "/v1/daily/2026-12-25/callbreak"};
    if (size == 0) return 0;
    LiveServer& s = Server();
    const std::string route = routes[data[0] % std::size(routes)];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    auto res = s.client->Post(route, httplib::Headers{{"Authorization", "Bearer " + s.ticket}}, body, "application/json");
    if (!res) Fail("no answer from " + route + ": " + httplib::to_string(res.error()));
    if (res->status >= 500) Fail(route + " answered " + std::to_string(res->status) + ": " + res->body);
    const auto answer = nlohmann::json::parse(res->body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) Fail(route + " answered no JSON object: " + res->body);
    if (res->status >= 400 && !answer.contains("error")) Fail(route + " answered an error without a code: " + res->body);
    return 0;
}
