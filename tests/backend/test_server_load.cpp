/*
 * Runs real server processes and checks over HTTP that a balance matches the additions the server
 * confirmed. A test logs in once, posts additions of 1 GD with that ticket, counts the answers
 * with status 200 and reads the balance back at the end. The scenarios go from plain load, through
 * two servers on one database and a database outage, to killing the server while clients write.
 */
#include <gtest/gtest.h>

#include <random>

#include "ServerFixture.h"
#include "platform/ScratchFolder.h"

using nlohmann::json;

namespace {
const json kAddOne = {{"code", "GD"}, {"amount", 1}};

// Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failed login
// the caller carries on with an empty ticket.
std::string LoginTicket(int port, const std::string& customId) {
    ApiClient api(port);
    ApiAnswer login = api.Login(customId);
    EXPECT_EQ(login.status, 200) << login.body;
    return login.status == 200 ? login.body["sessionTicket"].get<std::string>() : "";
}

int64_t Balance(int port, const std::string& ticket) {
    ApiAnswer inventory = ApiClient(port).Get("/v1/inventory", ticket);
    EXPECT_EQ(inventory.status, 200) << inventory.body;
    return inventory.status == 200 ? inventory.body["virtualCurrency"]["GD"].get<int64_t>() : INT64_MIN;
}

// clients threads, each making additions of 1 through the server given by its index.
int RunAdditions(const std::vector<int>& ports, int clients, int each, const std::string& ticket) {
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // With two ports and 8 clients, even c use the first and odd c the second, four
            // clients each.
            ApiClient api(ports[c % ports.size()]);
            for (int i = 0; i < each; ++i)
                if (api.Post("/v1/currency/add", kAddOne, ticket).status == 200) ++acknowledged;
        });
    // The threads hold references to this function's locals, so they must end before it returns.
    for (auto& t : threads) t.join();
    return acknowledged;
}

json LoadConfig() { return {{"loginsPerMinute", 0}}; }
}  // namespace

TEST(ServerLoad, EightClientsMakingAThousandAdditionsEachEndWithTheExactSumOnSqlite) {
    ScratchFolder dir;
    ServerProcess server(dir.path, "sqlite:" + (dir / "s.sqlite").string(), LoadConfig());
    ASSERT_TRUE(server.Start()) << server.Log();
    const std::string ticket = LoginTicket(server.Port(), "device-1");
    EXPECT_EQ(RunAdditions({server.Port()}, 8, 1000, ticket), 8000);
    // The count above shows that no request was refused; this shows that no concurrent addition
    // was lost or made twice.
    EXPECT_EQ(Balance(server.Port(), ticket), 8000);
}

TEST(ServerLoad, TwoServersOnOnePostgresqlShareSessionsAndEndWithTheExactSum) {
    ScratchPostgres postgres;
    ASSERT_TRUE(postgres.Ok()) << postgres.Why();
    ScratchFolder dir;
    ServerProcess a(dir.path, postgres.Url(), LoadConfig()), b(dir.path, postgres.Url(), LoadConfig());
    ASSERT_TRUE(a.Start()) << a.Log();
    ASSERT_TRUE(b.Start()) << b.Log();
    const std::string ticket = LoginTicket(a.Port(), "device-1");
    EXPECT_EQ(Balance(b.Port(), ticket), 0);  // a ticket from one server works on the other
    EXPECT_EQ(RunAdditions({a.Port(), b.Port()}, 8, 1000, ticket), 8000);
    EXPECT_EQ(Balance(a.Port(), ticket), 8000);
    // Both servers must report the full sum, including the 4000 additions that went through the
    // other one.
    EXPECT_EQ(Balance(b.Port(), ticket), 8000);
}

TEST(ServerLoad, PostgresqlStoppedUnderARunningServerGivesClear503sAndLosesNoAcknowledgedChange) {
    ScratchPostgres postgres;
    ASSERT_TRUE(postgres.Ok()) << postgres.Why();
    ScratchFolder dir;
    ServerProcess server(dir.path, postgres.Url(), LoadConfig());
    ASSERT_TRUE(server.Start()) << server.Log();
    ApiClient api(server.Port());
    const std::string ticket = LoginTicket(server.Port(), "device-1");
    int acknowledged = 0;
    for (int i = 0; i < 50; ++i) acknowledged += api.Post("/v1/currency/add", kAddOne, ticket).status == 200;
    EXPECT_EQ(acknowledged, 50);

    ASSERT_TRUE(postgres.Stop());
    for (int i = 0; i < 5; ++i) {
        ApiAnswer answer = api.Post("/v1/currency/add", kAddOne, ticket);
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.body["error"], "StoreUnavailable");
        EXPECT_EQ(api.Get("/v1/inventory", ticket).status, 503);
    }
    EXPECT_EQ(api.Get("/v1/health").status, 200);

    ASSERT_TRUE(postgres.Start()) << postgres.Why();
    bool back = false;
    // Pauses add up to at most 10 seconds (200 times 50 ms). The post that succeeds is itself an
    // addition, hence the extra 1 counted below.
    for (int i = 0; i < 200 && !back; ++i) {
        back = api.Post("/v1/currency/add", kAddOne, ticket).status == 200;
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(back);
    acknowledged += 1;
    for (int i = 0; i < 20; ++i) acknowledged += api.Post("/v1/currency/add", kAddOne, ticket).status == 200;
    // With no refusals in the last loop this is 50 + 1 + 20 = 71. An addition answered with 503
    // but applied anyway would make the balance larger.
    EXPECT_EQ(Balance(server.Port(), ticket), acknowledged);
    EXPECT_NE(server.Log().find("store unavailable"), std::string::npos);
}

// Kills the server with SIGKILL at random moments while clients add; every
// acknowledged addition is in the store afterwards (and nothing is counted twice).
class KillUnderLoad : public ::testing::TestWithParam<std::string> {};

TEST_P(KillUnderLoad, EveryAcknowledgedChangeSurvivesASigkill) {
    ScratchFolder dir;
    ScratchStore scratch(GetParam(), dir.path);
    ASSERT_FALSE(scratch.Address().empty()) << scratch.Why();
    const std::string db = scratch.Address();
    std::mt19937 random(std::random_device{}());
    std::string ticket;
    // attempted rises before the post and acknowledged after a 200, so the number of additions
    // made must lie between the two.
    std::atomic<int64_t> acknowledged{0}, attempted{0};
    for (int round = 0; round < 3; ++round) {
        ServerProcess server(dir.path, db, LoadConfig());
        ASSERT_TRUE(server.Start()) << server.Log();
        // The ticket of the first round is used in the later ones, so the session has to survive
        // the kills too.
        if (ticket.empty()) ticket = LoginTicket(server.Port(), "device-1");
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c)
            clients.emplace_back([&] {
                ApiClient api(server.Port());
                for (int i = 0; i < 5000 && !stop; ++i) {
                    ++attempted;
                    if (api.Post("/v1/currency/add", kAddOne, ticket).status == 200) ++acknowledged;
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
        EXPECT_EQ(server.Stop(SIGKILL), 128 + SIGKILL);
        // Without the flag the clients would run through their remaining attempts against a dead
        // server.
        stop = true;
        for (auto& t : clients) t.join();
    }
    ServerProcess server(dir.path, db, LoadConfig());
    ASSERT_TRUE(server.Start()) << server.Log();
    const int64_t balance = Balance(server.Port(), ticket);
    EXPECT_GT(acknowledged.load(), 0);
    // An addition may be stored just before the kill and its answer lost; it is then in the
    // balance and in attempted, but not in acknowledged.
    EXPECT_GE(balance, acknowledged.load());
    EXPECT_LE(balance, attempted.load());
}

INSTANTIATE_TEST_SUITE_P(Stores, KillUnderLoad, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });
