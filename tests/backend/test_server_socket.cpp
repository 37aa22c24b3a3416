/*
 * Checks the WebSocket hub from both ends: tests push messages through the hub or send them from a
 * SocketClient, then read what arrives at the clients. Most tests mount the hub on an HTTP server
 * inside the test process, with made-up tickets, so they can call the hub directly and shorten its
 * limits. Handlers are registered first, then the server starts, then clients connect and say
 * hello. The last test repeats the ticket handling against a real server process with a ticket
 * from a login.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ServerHarness.h"
#include "SocketClient.h"
#include "backend/server/HttpServer.h"
#include "backend/server/SocketHub.h"

using nlohmann::json;

namespace {
// The hub on an in-process server whose tickets are "<player>-ticket".
struct HubServer {
    explicit HubServer(SocketSettings settings) : hub(settings), server(HttpLimits{}, 4, 2) {
        // Turns "alice-ticket" into "alice". The suffix alone is refused, since the ticket must be
        // longer than it. On refusal the response is filled in here and nullopt tells the hub
        // there is no player.
        auto fromTicket = [](const std::string& ticket, HttpResponse& res) -> std::optional<std::string> {
            const std::string suffix = "-ticket";
            if (ticket.size() > suffix.size() && ticket.compare(ticket.size() - suffix.size(), suffix.size(), suffix) == 0)
                return ticket.substr(0, ticket.size() - suffix.size());
            res.status = 401;
            res.set_content(R"({"error":"InvalidTicket","message":"no"})", "application/json");
            return std::nullopt;
        };
        // Two ways to name the player: from the Authorization header of the upgrade, and from the
        // ticket in a hello message. The lambda copies fromTicket because that local is gone once
        // the constructor returns, while the callbacks run later.
        hub.Mount(server, {[fromTicket](const HttpRequest& req, HttpResponse& res) {
                               const std::string header = req.get_header_value("Authorization");
                               return fromTicket(header.rfind("Bearer ", 0) == 0 ? header.substr(7) : "", res);
                           },
                           fromTicket});
    }
    void Start() {
        // Port 0 lets the system pick a free port. Listening before the thread starts means the
        // port is known when Start returns.
        port = server.Listen("127.0.0.1", 0);
        thread = std::thread([this] { server.Run(); });
    }
    ~HubServer() {
        // Run has to return before the thread can be joined, so Stop comes first. The thread is
        // not joinable if Start was not called or a test has joined it already.
        server.Stop();
        if (thread.joinable()) thread.join();
    }
    // Declared before the server so that it is destroyed after it: the server goes first, while
    // the hub mounted on it still exists.
    SocketHub hub;
    HttpServer server;
    int port = -1;
    std::thread thread;
};

// Opens a socket for a player (by header, or by the hello message) and says hello.
std::unique_ptr<SocketClient> Open(int port, const std::string& player, bool byHeader) {
    auto client = std::make_unique<SocketClient>(port);
    // 101 is the answer to an accepted upgrade. With byHeader the ticket travels here and the
    // hello carries none; otherwise the hello brings it.
    EXPECT_EQ(client->Open(byHeader ? "Bearer " + player + "-ticket" : ""), 101);
    client->Send(byHeader ? json{{"type", "hello"}} : json{{"type", "hello"}, {"ticket", player + "-ticket"}});
    auto hello = client->Read();
    EXPECT_TRUE(hello && (*hello)["type"] == "hello" && (*hello)["playerId"] == player) << (hello ? hello->dump() : "closed");
    return client;
}
}  // namespace

TEST(SocketHub, AMessageToAPlayerReachesEverySocketOfThatPlayerAndNoOther) {
    std::mutex seenMutex;
    std::vector<std::string> seen;  // opens and closes, in order (outlives the server: closes come at its stop)
    HubServer s({});
    s.hub.OnOpen([&](const std::string& player, uint64_t) {
        std::lock_guard lock(seenMutex);
        seen.push_back("open " + player);
    });
    s.hub.OnClose([&](const std::string& player, uint64_t) {
        std::lock_guard lock(seenMutex);
        seen.push_back("close " + player);
    });
    s.hub.OnMessage("table.echo", [&](const SocketMessage& m) {
        // The player comes from the hub's own record of the socket, not from the message body.
        s.hub.SendToSocket(m.socketId, {{"type", "table.echoed"}, {"player", m.playerId}, {"n", m.body["n"]}});
    });
    s.Start();
    // Each Open waits for its hello answer before the next begins, which fixes the order of the
    // "open" entries compared at the end.
    auto alice1 = Open(s.port, "alice", true), alice2 = Open(s.port, "alice", false), bob = Open(s.port, "bob", false);
    EXPECT_EQ(s.hub.SocketsOf("alice"), 2u);
    EXPECT_EQ(s.hub.OpenSockets(), 3u);

    // The result is the number of sockets reached: two for alice, none for a player who is not
    // connected.
    EXPECT_EQ(s.hub.SendToPlayer("alice", {{"type", "table.update"}, {"seat", 2}}), 2u);
    EXPECT_EQ(s.hub.SendToPlayer("nobody", {{"type", "table.update"}}), 0u);
    for (auto* client : {alice1.get(), alice2.get()}) {
        auto got = client->Read();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, json::parse(R"({"type": "table.update", "seat": 2})"));
    }
    // The pong marks a point in bob's stream: an update sent to him by mistake would have been
    // read before it.
    ASSERT_TRUE(bob->Send({{"type", "ping"}}));
    EXPECT_EQ(bob->Read(), json::parse(R"({"type": "pong"})"));  // the update never came to bob

    // A handler sees the socket's player; one socket's messages are handled in order.
    for (int n = 0; n < 20; ++n) bob->Send({{"type", "table.echo"}, {"n", n}});
    for (int n = 0; n < 20; ++n) {
        auto got = bob->Read();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, (json{{"type", "table.echoed"}, {"player", "bob"}, {"n", n}}));
    }
    alice2.reset();  // a closed socket leaves the hub
    // The server notices the closed connection on its own time, so this polls for up to about 5
    // seconds.
    for (int i = 0; i < 500 && s.hub.SocketsOf("alice") != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.hub.SendToPlayer("alice", {{"type", "x"}}), 1u);
    // The close callback may come later than the change in SocketsOf, so the fourth entry is
    // awaited separately. The lock is released before sleeping, or the callback could not add it.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(seenMutex);
            if (seen.size() >= 4) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> got;
    {
        std::lock_guard lock(seenMutex);
        got = seen;
    }
    // There is one close because alice1 and bob are still connected here.
    EXPECT_EQ(got, (std::vector<std::string>{"open alice", "open alice", "open bob", "close alice"}));
}

TEST(SocketHub, MessagesSentTogetherReachEverySocketOfThePlayerWholeAndInOrder) {
    HubServer s({});
    s.Start();
    auto alice1 = Open(s.port, "alice", true), alice2 = Open(s.port, "alice", false), bob = Open(s.port, "bob", false);
    std::vector<json> batch;
    // The padding cycles through 0 to 600 characters (n = 10 gives 300), so messages fall on both
    // sides of the 125 bytes that fit WebSocket's short length form.
    for (int n = 0; n < 300; ++n) batch.push_back({{"type", "table.update"}, {"n", n}, {"pad", std::string(n % 7 * 100, 'x')}});
    // Counts sockets, not messages: 2 rather than 600.
    EXPECT_EQ(s.hub.SendAllToPlayer("alice", batch), 2u);
    EXPECT_EQ(s.hub.SendToPlayer("alice", {{"type", "table.after"}}), 2u);
    EXPECT_EQ(s.hub.SendAllToPlayer("nobody", batch), 0u);
    for (auto* client : {alice1.get(), alice2.get()}) {
        for (const json& sent : batch) {
            auto got = client->Read();
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, sent);
        }
        EXPECT_EQ(client->Read(), json::parse(R"({"type": "table.after"})"));
    }
    ASSERT_TRUE(bob->Send({{"type", "ping"}}));
    EXPECT_EQ(bob->Read(), json::parse(R"({"type": "pong"})"));  // nothing of alice's came to bob
}

TEST(SocketHub, ASocketWithoutAValidTicketOrWithBadMessagesIsAnsweredOrClosed) {
    HubServer s({.maxMessageBytes = 1024});
    s.Start();
    struct Case {
        std::string name, authorization, message;
        int status;             // of the upgrade
        std::string errorCode;  // of an error message before any close; empty: none
        int closeCode;          // 0: stays open (a ping still gets a pong)
    };
    // The first row fails at the upgrade, so its message is not sent. The carol rows are
    // authorized by header and need no hello before other messages. In the last row the 2000
    // characters of padding exceed the limit of 1024 set above.
    const std::vector<Case> cases = {
        {"bad header ticket", "Bearer nobody", "", 401, "", 0},
        {"no ticket, ping first", "", R"({"type": "ping"})", 101, "", 1008},
        {"no ticket, bad hello", "", R"({"type": "hello", "ticket": "nope"})", 101, "InvalidTicket", 1008},
        {"not json", "Bearer carol-ticket", "{nope", 101, "InvalidMessage", 0},
        {"no type", "Bearer carol-ticket", R"({"kind": "ping"})", 101, "InvalidMessage", 0},
        {"unknown type", "Bearer carol-ticket", R"({"type": "table.nothing"})", 101, "UnknownType", 0},
        {"too large", "Bearer carol-ticket", R"({"type": "ping", "pad": ")" + std::string(2000, 'x') + "\"}", 101, "",
         1009},
    };
    for (const Case& c : cases) {
        SocketClient client(s.port);
        ASSERT_EQ(client.Open(c.authorization), c.status) << c.name;
        if (c.status != 101) {
            EXPECT_EQ(json::parse(client.body, nullptr, false)["error"], "InvalidTicket") << c.name;
            continue;
        }
        client.SendText(c.message);
        if (!c.errorCode.empty()) {
            auto error = client.Read();
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ((*error)["type"], "error") << c.name;
            EXPECT_EQ((*error)["error"], c.errorCode) << c.name;
        }
        if (c.closeCode) {
            // A failed read alone could have other causes, so the closed flag and the code are
            // checked too. 1008 stands for a policy violation and 1009 for a message that is too
            // big.
            EXPECT_FALSE(client.Read()) << c.name;
            EXPECT_TRUE(client.closed) << c.name << ": " << client.error;
            EXPECT_EQ(client.closeCode, c.closeCode) << c.name;
        } else {
            // A bad message costs an error answer but not the connection.
            client.Send({{"type", "ping"}});
            EXPECT_EQ(client.Read(), json::parse(R"({"type": "pong"})")) << c.name;
        }
    }
}

TEST(SocketHub, TheServerPingsAndClosesASocketThatStaysSilent) {
    HubServer s({.pingSeconds = 1, .idleSeconds = 2, .helloSeconds = 1});
    s.Start();
    auto silent = Open(s.port, "alice", true);
    auto listening = Open(s.port, "bob", true);
    SocketClient unnamed(s.port);
    ASSERT_EQ(unnamed.Open(), 101);
    // bob keeps reading (and so answers pings) for longer than the idle time.
    std::thread later([&] {
        // 4.5 seconds is more than twice the idle limit, so bob is still connected only if his
        // answers to pings count as activity.
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        s.hub.SendToPlayer("bob", {{"type", "late"}});
    });
    auto late = listening->Read();
    // Joined before the ASSERT, which returns on failure: destroying a thread that is still
    // joinable would end the whole test program.
    later.join();
    ASSERT_TRUE(late) << listening->error;
    EXPECT_EQ((*late)["type"], "late");
    EXPECT_GE(listening->pings, 2);
    // alice read nothing meanwhile: her pings went unanswered and the socket is gone.
    EXPECT_FALSE(silent->Read());
    // Pings sent before the close were still waiting to be read, so this late Read counts them.
    EXPECT_GE(silent->pings, 1);
    EXPECT_FALSE(unnamed.Read());  // no hello within its time
    EXPECT_EQ(s.hub.SocketsOf("alice"), 0u);
}

TEST(SocketHub, StoppingTheServerClosesItsSockets) {
    auto s = std::make_unique<HubServer>(SocketSettings{});
    s->Start();
    auto client = Open(s->port, "alice", true);
    std::optional<json> got;
    std::thread reader([&] { got = client->Read(); });
    s->server.Stop();
    // Joining here leaves nothing for the destructor of HubServer to join.
    s->thread.join();
    // The reader thread writes got, so it may be looked at only after this join.
    reader.join();
    EXPECT_FALSE(got);
    EXPECT_TRUE(client->closed);
    EXPECT_EQ(client->closeCode, 1001);  // going away
}

TEST(ServerSocket, TheServersSocketTakesTheSessionTicketByHeaderOrInTheHello) {
    ScratchFolder dir;
    ServerProcess server(dir.path, "sqlite:" + (dir / "s.sqlite").string());
    ASSERT_TRUE(server.Start()) << server.Log();
    ApiAnswer login = ApiClient(server.Port()).Login("device-1");
    ASSERT_EQ(login.status, 200);
    const std::string ticket = login.body["sessionTicket"], player = login.body["playerId"];

    SocketClient byHeader(server.Port()), byHello(server.Port()), bad(server.Port());
    ASSERT_EQ(byHeader.Open("Bearer " + ticket), 101);
    byHeader.Send({{"type", "hello"}});
    auto hello = byHeader.Read();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["playerId"], player);
    ASSERT_EQ(byHello.Open(), 101);
    byHello.Send({{"type", "hello"}, {"ticket", ticket}});
    hello = byHello.Read();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["playerId"], player);
    byHello.Send({{"type", "ping"}});
    EXPECT_EQ(byHello.Read(), json::parse(R"({"type": "pong"})"));
    // A ticket that no login gave is refused at the upgrade, before there is a socket.
    EXPECT_EQ(bad.Open("Bearer " + std::string(64, 'a')), 401);
    EXPECT_EQ(json::parse(bad.body, nullptr, false)["error"], "InvalidTicket");
    EXPECT_EQ(ApiClient(server.Port()).Get("/v1/socket").status, 426);  // not an upgrade
    // byHeader and byHello are still connected, so the server must manage an orderly exit with
    // open sockets.
    EXPECT_EQ(server.Stop(), 0);
}
