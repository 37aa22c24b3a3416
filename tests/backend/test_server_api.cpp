/*
 * Drives the server's HTTP API from outside: accounts and coins, bad input, tickets, login limits,
 * broken connections, logging and a restart. Each test first calls StartServer with the settings
 * it needs and then talks through api; api->Raw() and plain sockets serve where headers or
 * malformed traffic matter. Tests of refused calls read the balance back afterwards, since a
 * correct error code does not show that nothing was changed.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <sstream>

#include "ServerFixture.h"

using nlohmann::json;

namespace {
class ServerApiTest : public ServerTest {
protected:
    // Returns INT64_MIN after a failed read, so the caller's comparison fails too; the balance is
    // taken from the body only for status 200.
    int64_t Balance(const std::string& ticket) {
        ApiAnswer inventory = api->Get("/v1/inventory", ticket);
        EXPECT_EQ(inventory.status, 200) << inventory.body;
        return inventory.status == 200 ? inventory.body["virtualCurrency"]["GD"].get<int64_t>() : INT64_MIN;
    }
    // Opens a raw connection to the server.
    int Connect() {
        // The caller owns the socket and must close it. A failed connect is reported with EXPECT,
        // as gtest's ASSERT macros return void and don't compile in a function that returns a
        // value.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server->Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
};
}  // namespace

TEST_F(ServerApiTest, AnAccountLogsInChangesItsCoinsAndKeepsItsData) {
    StartServer({{"startingBalance", 0}});
    ApiAnswer first = api->Login("device-1");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_TRUE(first.body["newlyCreated"].get<bool>());
    const std::string player = first.body["playerId"];
    const std::string ticket = first.body["sessionTicket"];
    EXPECT_GE(ticket.size(), 32u);  // at least 128 bits
    ApiAnswer again = api->Login("device-1");
    EXPECT_FALSE(again.body["newlyCreated"].get<bool>());
    EXPECT_EQ(again.body["playerId"], player);
    EXPECT_NE(again.body["sessionTicket"], ticket);
    EXPECT_EQ(api->Post("/v1/login", json{{"customId", "unknown-device"}}).body["error"], "AccountNotFound");

    EXPECT_EQ(api->Get("/v1/inventory", ticket).body, json::parse(R"({"virtualCurrency": {"GD": 0}})"));
    EXPECT_EQ(api->Post("/v1/currency/add", json{{"code", "GD"}, {"amount", 2500}}, ticket).body,
              json::parse(R"({"code": "GD", "balance": 2500})"));
    EXPECT_EQ(api->Post("/v1/currency/subtract", json{{"code", "GD"}, {"amount", 2600}}, ticket).body["balance"], -100);
    EXPECT_EQ(Balance(again.body["sessionTicket"]), -100);  // both tickets are valid

    EXPECT_EQ(api->Get("/v1/data?playerId=" + player, ticket).body, json::parse(R"({"data": {}})"));
    EXPECT_EQ(api->Post("/v1/data", json{{"data", {{"DailyBonus", "23"}}}}, ticket).status, 200);
    EXPECT_EQ(api->Post("/v1/data", json{{"data", {{"DailyBonus", "24"}, {"Other", "x"}}}}, ticket).status, 200);
    EXPECT_EQ(api->Get("/v1/data", ticket).body,
              json::parse(R"({"data": {"DailyBonus": {"value": "24"}, "Other": {"value": "x"}}})"));
    EXPECT_EQ(api->Post("/v1/events", json{{"name", "CallbreakMatchStart"}}, ticket).body, json::object());
    EXPECT_EQ(api->Get("/v1/health").body, json::parse(R"({"status": "ok"})"));

    auto metrics = api->Raw().Get("/metrics");
    ASSERT_TRUE(metrics);
    // Two logins of device-1 ended with 200. The one for the unknown device failed, so it must not
    // be in this count.
    EXPECT_NE(metrics->body.find(R"(callbreak_http_requests_total{route="/v1/login",method="POST",status="200"} 2)"),
              std::string::npos)
        << metrics->body;
    // The +Inf bucket of a Prometheus histogram takes in each observation whatever its length, so
    // it equals the number of calls to the route: one.
    EXPECT_NE(metrics->body.find("callbreak_http_request_duration_seconds_bucket{route=\"/v1/currency/add\",le=\"+Inf\"} 1"),
              std::string::npos);
    EXPECT_NE(metrics->body.find("callbreak_store_errors_total"), std::string::npos);
}

TEST_F(ServerApiTest, BadInputGetsAClearErrorAndChangesNothing) {
    StartServer({{"maxAmount", 1000000}});
    const std::string ticket = Ticket("device-1");
    // The 500 coins and the data entry are the state that the reads at the end compare with; a
    // refused call that changed something would show there.
    ASSERT_EQ(api->Post("/v1/currency/add", json{{"code", "GD"}, {"amount", 500}}, ticket).status, 200);
    ASSERT_EQ(api->Post("/v1/data", json{{"data", {{"DailyBonus", "5"}}}}, ticket).status, 200);
    struct Case {
        std::string method, path, body;
        int status;
        std::string code;
    };
    // 70 * 1024 = 71680 bytes of padding in otherwise valid JSON, so the 413 comes from the size
    // alone.
    const std::string big(70 * 1024, 'x');
    // The amounts probe the limits: 0 and -5, 1000001 as one over maxAmount, 18446744073709551615
    // = 2^64 - 1, which would turn into -1 in a signed 64-bit integer, and 1e300, far beyond such
    // an integer. The values "100" and true must not be converted to numbers. A known path with
    // the wrong method gives 405, an unknown path 404.
    const std::vector<Case> cases = {
        {"POST", "/v1/currency/add", "{not json", 400, "InvalidJson"},
        {"POST", "/v1/currency/add", "[1, 2]", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD"})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD", "amount": "100"})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD", "amount": 1.5})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD", "amount": 0})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD", "amount": -5})", 400, "InvalidParams"},
        {"POST", "/v1/currency/subtract", R"({"code": "GD", "amount": -5})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD", "amount": 1000001})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD", "amount": 18446744073709551615})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD", "amount": 1e300})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "GD", "amount": true})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", R"({"code": "XX", "amount": 5})", 400, "UnknownCurrency"},
        {"POST", "/v1/currency/add", R"({"code": 7, "amount": 5})", 400, "InvalidParams"},
        {"POST", "/v1/currency/add", "{\"code\": \"GD\", \"amount\": 5, \"pad\": \"" + big + "\"}", 413,
         "PayloadTooLarge"},
        {"POST", "/v1/data", R"({"data": {"DailyBonus": 23}})", 400, "InvalidParams"},
        {"POST", "/v1/data", R"({"data": "DailyBonus"})", 400, "InvalidParams"},
        {"POST", "/v1/data", R"({"data": {"": "1"}})", 400, "InvalidParams"},
        {"POST", "/v1/data", R"({"nothing": 1})", 400, "InvalidParams"},
        {"POST", "/v1/events", R"({"name": ""})", 400, "InvalidParams"},
        {"POST", "/v1/events", R"({"name": "two words"})", 400, "InvalidParams"},
        {"POST", "/v1/login", R"({"customId": 5, "createAccount": true})", 400, "InvalidParams"},
        {"POST", "/v1/login", R"({"customId": "", "createAccount": true})", 400, "InvalidParams"},
        {"POST", "/v1/login", R"({"customId": "d", "createAccount": "yes"})", 400, "InvalidParams"},
        {"POST", "/v1/login", "", 400, "InvalidJson"},
        {"GET", "/v1/nothing-here", "", 404, "NotFound"},
        {"GET", "/v1/currency/add", "", 405, "MethodNotAllowed"},
    };
    for (const Case& c : cases) {
        ApiAnswer answer = c.method == "GET" ? api->Get(c.path, ticket) : api->Post(c.path, c.body, ticket);
        // Cut to 80 characters to keep the 70 KiB body out of the failure message.
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 80);
        ASSERT_TRUE(answer.body.is_object()) << c.path;
        EXPECT_EQ(answer.body["error"], c.code) << c.body.substr(0, 80);
        EXPECT_TRUE(answer.body["message"].is_string() && !answer.body["message"].get<std::string>().empty());
    }
    EXPECT_EQ(Balance(ticket), 500);
    EXPECT_EQ(api->Get("/v1/data", ticket).body["data"], json::parse(R"({"DailyBonus": {"value": "5"}})"));
    EXPECT_EQ(api->Get("/v1/health").status, 200);
}

TEST_F(ServerApiTest, EveryCallButLoginNeedsAValidUnexpiredTicketOfThatPlayer) {
    // Tickets last 2 s here, so the calls up to the sleep must be done within that time of the
    // logins; the sleep of 2600 ms then outlasts them.
    StartServer({{"sessionSeconds", 2}});
    ApiAnswer alice = api->Login("alice-device");
    ApiAnswer bob = api->Login("bob-device");
    const std::string aliceTicket = alice.body["sessionTicket"], bobTicket = bob.body["sessionTicket"];
    const std::string bobId = bob.body["playerId"];
    ASSERT_EQ(api->Post("/v1/currency/add", json{{"code", "GD"}, {"amount", 70}}, bobTicket).status, 200);

    struct Case {
        std::string ticket;
        int status;
        std::string code;
    };
    // The last entry is a near miss: the first 63 characters of Alice's ticket plus one that
    // differs from the ticket's last, 1 if that is 0 and 0 otherwise.
    const std::vector<Case> badTickets = {
        {"", 401, "Unauthorized"},
        {"not-a-ticket", 401, "InvalidTicket"},
        {std::string(64, 'a'), 401, "InvalidTicket"},
        {aliceTicket.substr(0, 63) + (aliceTicket.back() == '0' ? "1" : "0"), 401, "InvalidTicket"},
    };
    for (const Case& c : badTickets) {
        ApiAnswer answer = api->Post("/v1/currency/add", json{{"code", "GD"}, {"amount", 5}}, c.ticket);
        EXPECT_EQ(answer.status, c.status) << c.ticket;
        EXPECT_EQ(answer.body["error"], c.code) << c.ticket;
        EXPECT_EQ(api->Get("/v1/inventory", c.ticket).status, c.status);
    }
    httplib::Headers basic = {{"Authorization", "Basic " + aliceTicket}};
    EXPECT_EQ(api->Raw().Get("/v1/inventory", basic)->status, 401);

    // Alice's ticket never reaches Bob's account.
    EXPECT_EQ(api->Get("/v1/data?playerId=" + bobId, aliceTicket).status, 403);
    EXPECT_EQ(api->Get("/v1/inventory?playerId=" + bobId, aliceTicket).status, 403);
    // A playerId in the body is checked like one in the query. Ignoring it would credit Alice
    // instead, which her balance of 0 below rules out.
    EXPECT_EQ(api->Post("/v1/currency/add", json{{"playerId", bobId}, {"code", "GD"}, {"amount", 5}}, aliceTicket).status,
              403);
    EXPECT_EQ(api->Post("/v1/data", json{{"playerId", bobId}, {"data", {{"K", "V"}}}}, aliceTicket).status, 403);
    EXPECT_EQ(Balance(aliceTicket), 0);
    EXPECT_EQ(Balance(bobTicket), 70);
    EXPECT_EQ(api->Get("/v1/data", bobTicket).body["data"], json::object());

    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    ApiAnswer expired = api->Get("/v1/inventory", aliceTicket);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.body["error"], "SessionExpired");
    EXPECT_EQ(Balance(Ticket("alice-device")), 0);  // a new login gives a new ticket
}

TEST_F(ServerApiTest, AFloodOfLoginsFromOneAddressIsRefusedWhileOtherCallsGoOn) {
    StartServer({{"loginBurst", 5}, {"loginsPerMinute", 6}});
    const std::string ticket = Ticket("device-1");
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        ApiAnswer login = api->Login("device-" + std::to_string(i));
        if (login.status == 429) {
            ++refused;
            EXPECT_EQ(login.body["error"], "TooManyRequests");
        }
    }
    // The ticket took one of the 5 logins in the burst, which leaves 4 for the loop and 6 refused.
    // At 6 per minute one login comes back every 10 s, and the bound of 5 allows for one.
    EXPECT_GE(refused, 5);
    auto limited = api->Raw().Post("/v1/login", R"({"customId": "x"})", "application/json");
    ASSERT_TRUE(limited);
    EXPECT_TRUE(limited->has_header("Retry-After"));
    EXPECT_EQ(Balance(ticket), 0);
}

TEST_F(ServerApiTest, SlowAndCutConnectionsDoNotHoldUpOtherClients) {
    StartServer({{"readTimeoutSeconds", 1}, {"threads", 8}});
    const std::string ticket = Ticket("device-1");
    std::vector<int> slow;
    // These sockets stay open until the additions below are done, so the server has to serve
    // others while it waits on them. The 19 bytes leave out the literal's closing nul, and
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE.
    for (int i = 0; i < 4; ++i) {  // half a request line, then silence
        slow.push_back(Connect());
        ::send(slow.back(), "POST /v1/currency/a", 19, MSG_NOSIGNAL);
    }
    for (int i = 0; i < 4; ++i) {  // a body promised and cut short
        int fd = Connect();
        // 1000 bytes are announced and 26 sent, so the body ends before its closing brace. A
        // server acting on it anyway would add 5 to the balance.
        const std::string head = "POST /v1/currency/add HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + ticket +
                                 "\r\nContent-Length: 1000\r\n\r\n{\"code\": \"GD\", \"amount\": 5";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(api->Post("/v1/currency/add", json{{"code", "GD"}, {"amount", 1}}, ticket).status, 200);
    EXPECT_EQ(Balance(ticket), 20);  // none of the cut additions counted
    for (int fd : slow) ::close(fd);
    EXPECT_EQ(api->Get("/v1/health").status, 200);
}

TEST_F(ServerApiTest, TheLogIsOneJsonLinePerRequestWithoutTicketsOrCustomIds) {
    StartServer();
    const std::string customId = "secret-device-id-12345";
    const std::string ticket = Ticket(customId);
    api->Get("/v1/inventory", ticket);
    // As a std::string the body is sent as it is, which lets broken JSON through to the server.
    api->Post("/v1/currency/add", std::string("{bad"), ticket);
    api->Get("/v1/nowhere");
    server->Stop();
    const std::string log = server->Log();
    EXPECT_EQ(log.find(ticket), std::string::npos);
    EXPECT_EQ(log.find(customId), std::string::npos);
    std::istringstream lines(log);
    std::string line;
    int requests = 0;
    while (std::getline(lines, line)) {
        json entry = json::parse(line, nullptr, false);
        ASSERT_TRUE(entry.is_object()) << line;
        EXPECT_TRUE(entry.contains("time") && entry.contains("level"));
        if (entry["msg"] == "request") {
            ++requests;
            EXPECT_TRUE(entry.contains("route") && entry.contains("status") && entry.contains("ms")) << line;
        }
    }
    // The four are the login, the inventory, the broken addition and the unknown path: failed
    // requests are logged as well.
    EXPECT_EQ(requests, 4);
    EXPECT_NE(log.find("\"msg\":\"stopped\""), std::string::npos);
}

TEST_F(ServerApiTest, SigtermStopsTheServerCleanlyAndEveryChangeIsThereAfterARestart) {
    StartServer();
    const std::string ticket = Ticket("device-1");
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            // Each thread has its own client. Calls that fail once the server is stopping don't
            // return 200 and so aren't counted.
            ApiClient own(server->Port());
            for (int i = 0; i < 100; ++i)
                if (own.Post("/v1/currency/add", json{{"code", "GD"}, {"amount", 1}}, ticket).status == 200)
                    ++acknowledged;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server->Stop(SIGTERM), 0);
    // Joined before the restart, so no late call reaches the new server and the acknowledged count
    // is final.
    for (auto& t : clients) t.join();
    StartServer();
    // A change may be stored although its answer was lost in the stop, so the balance can exceed
    // the acknowledged count, but not 4 * 100 = 400. A lower balance would mean that a confirmed
    // change was lost.
    EXPECT_GE(Balance(ticket), acknowledged.load());  // sessions live in the store too
    EXPECT_LE(Balance(ticket), 400);
}
