// Real processes over loopback: callbreak-server on each store, `callbreak online`
// clients and the app's table socket driven by the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "backend/ScratchPostgres.h"
#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"
#include "services/OnlineSocket.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {
std::string Bin(const std::string& name) {
    const char* dir = std::getenv("CB_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/src/" + name;
}

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// callbreak-server on a fixed port (so clients find it again after a restart),
// with its records folder; new accounts hold enough for a few entry fees.
class Server {
public:
    Server(std::filesystem::path folder, std::string db, json online)
        : folder(std::move(folder)), db(std::move(db)), port(FreePort()) {
        std::ofstream(this->folder / "server.json") << json{{"online", online}, {"startingBalance", 1000}}.dump();
    }
    bool Start() {
        process.emplace(std::vector<std::string>{Bin("callbreak-server"), "--config", (folder / "server.json").string(),
                                                 "--db", db, "--port", std::to_string(port), "--records",
                                                 (folder / "records").string()},
                        ProgramOptions{.out = folder / "server.log", .err = folder / "server.log", .append = true});
        for (int i = 0; i < 6000; ++i) {  // until the login answers (a minute at most)
            OnlineSocket probe(Url());
            std::string why;
            if (probe.Login("probe", why)) return true;
            if (process->EndsWithin(10ms)) return false;
        }
        return false;
    }
    void Kill() {
        process->Signal(SIGKILL);
        process->ExitCodeWithin(60s);
        process.reset();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string Log() const { return ReadText(folder / "server.log"); }
    std::filesystem::path RecordsFolder() const { return folder / "records"; }

private:
    std::filesystem::path folder;
    std::string db;
    int port;
    std::optional<ForkedChild> process;
};

// One `callbreak online` process; its output and the record it keeps in the folder.
struct Client {
    Client(const std::filesystem::path& folder, const std::string& name, std::vector<std::string> args)
        : out(folder / (name + ".out")), record(folder / (name + ".jsonl")), data(folder / name) {
        std::filesystem::create_directories(data);
        std::vector<std::string> all{Bin("app/callbreak"), "online", "--data-dir", data.string(), "--record",
                                     record.string(), "--name", name};
        all.insert(all.end(), args.begin(), args.end());
        process.emplace(all, ProgramOptions{.out = out, .err = folder / (name + ".err")});
    }
    // The first line it printed (the table's code on create), waiting for it.
    std::string FirstLine() {
        for (int i = 0; i < 3000; ++i) {
            std::string text = ReadText(out);
            if (auto nl = text.find('\n'); nl != std::string::npos) return text.substr(0, nl);
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }
    std::filesystem::path out, record, data;
    std::optional<ForkedChild> process;
};

int SimCheck(const std::filesystem::path& file) {
    ForkedChild check({Bin("app/callbreak"), "sim", "--check", file.string()}, ProgramOptions{});
    return check.ExitCodeWithin(60s);
}

// The app's socket played by the test: it answers its turns unless told to keep still.
struct TestSeat {
    explicit TestSeat(const std::string& url, const std::string& id) : socket(url) {
        std::string why;
        EXPECT_TRUE(socket.Login(id, why) && socket.Open(why)) << why;
    }
    // Reads until a message of the type arrives (others are kept in seen).
    json Await(const std::string& type, std::chrono::seconds within = 60s) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            auto m = socket.Receive(100ms);
            if (!m) continue;
            seen.push_back(*m);
            if ((*m)["type"] == type) return *m;
        }
        return nullptr;
    }
    // The next view whose turn is ours.
    json AwaitTurn(std::chrono::seconds within = 60s) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            json view = Await("view", 1s);
            if (!view.is_null() && view["turn"] == view["you"] && view["phase"] != "between") return view;
            if (!seen.empty() && seen.back()["type"] == "over") return seen.back();
        }
        return nullptr;
    }
    void Answer(const json& view) {
        if (view["phase"] == "calling")
            socket.Send({{"type", "call"}, {"tricks", 2}, {"step", view["step"]}});
        else
            socket.Send({{"type", "card"}, {"card", view["legal"][0]}, {"step", view["step"]}});
    }
    // Plays every turn until the match ends; the over message.
    json PlayOut(std::chrono::seconds within = 120s) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            json m = AwaitTurn(5s);
            if (m.is_null()) {
                if (!socket.IsOpen()) Reopen();
                continue;
            }
            if (m["type"] == "over") return m;
            Answer(m);
        }
        return nullptr;
    }
    void Reopen() {
        std::string why;
        for (int i = 0; i < 300 && !socket.Open(why); ++i) std::this_thread::sleep_for(100ms);
        socket.Send({{"type", "reconnect"}});
    }
    OnlineSocket socket;
    std::vector<json> seen;
};

class OnlineEndToEnd : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            postgres = std::make_unique<ScratchPostgres>();
            ASSERT_TRUE(postgres->Ok()) << postgres->Why();
        }
        db = GetParam() == "postgresql" ? postgres->Url() : "sqlite:" + (dir.path / "s.sqlite").string();
    }
    ScratchFolder dir;
    std::unique_ptr<ScratchPostgres> postgres;
    std::string db;
};
}  // namespace

TEST_P(OnlineEndToEnd, FourClientsPlayAWholeMatchAndEveryRecordChecks) {
    Server server(dir.path, db, {{"botDelayMs", 0}, {"roundPauseMs", 0}});
    ASSERT_TRUE(server.Start()) << server.Log();
    Client first(dir.path, "c0", {"--server", server.Url(), "--create", "--start-after", "60", "--human", "ai"});
    const std::string code = first.FirstLine();
    ASSERT_EQ(code.size(), 6u) << ReadText(dir.path / "c0.err");
    std::vector<std::unique_ptr<Client>> others;
    for (const char* human : {"random", "easy", "hard"})
        others.push_back(std::make_unique<Client>(dir.path, std::string("c-") + human,
                                                  std::vector<std::string>{"--server", server.Url(), "--join", code, "--human", human}));
    EXPECT_EQ(first.process->ExitCodeWithin(120s), 0) << ReadText(dir.path / "c0.err");
    for (auto& c : others) EXPECT_EQ(c->process->ExitCodeWithin(120s), 0) << ReadText(c->out);
    const std::string record = ReadText(first.record);
    ASSERT_FALSE(record.empty());
    for (auto& c : others) EXPECT_EQ(ReadText(c->record), record);
    EXPECT_NE(record.find(R"("levels":["human","human","human","human"])"), std::string::npos);
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(server.RecordsFolder()), {}), 1);
    const auto kept = std::filesystem::directory_iterator(server.RecordsFolder())->path();
    EXPECT_EQ(ReadText(kept), record);
    EXPECT_EQ(SimCheck(kept), 0);
}

TEST_P(OnlineEndToEnd, KilledClientsAndAKilledServerComeBackAndTheMatchGoesOn) {
    Server server(dir.path, db, {{"botDelayMs", 0}, {"roundPauseMs", 0}, {"cardSeconds", 60}, {"callSeconds", 60}});
    ASSERT_TRUE(server.Start()) << server.Log();
    TestSeat alice(server.Url(), "alice");
    alice.socket.Send({{"type", "create"}, {"name", "Alice"}, {"startAfter", 60}});
    const json table = alice.Await("table");
    ASSERT_FALSE(table.is_null());
    const std::string code = table["code"];
    auto bob = std::make_unique<Client>(dir.path, "bob", std::vector<std::string>{"--server", server.Url(), "--join", code});
    Client carol(dir.path, "carol", {"--server", server.Url(), "--join", code, "--reconnect-seconds", "120"});
    Client dave(dir.path, "dave", {"--server", server.Url(), "--join", code, "--reconnect-seconds", "120"});

    // A cheat of each kind before the first call, refused with its reason.
    json view = alice.AwaitTurn();
    ASSERT_EQ(view["type"], "view");
    ASSERT_EQ(view["you"], 0);
    std::string notMine = "S_A";
    for (const char* c : {"S_A", "H_A", "C_A", "D_A"})
        if (std::find(view["hand"].begin(), view["hand"].end(), json(c)) == view["hand"].end()) notMine = c;
    const std::pair<json, const char*> cheats[] = {
        {{{"type", "card"}, {"card", notMine}}, "NotPlaying"},
        {{{"type", "call"}, {"tricks", 40}}, "BadCall"},
        {{{"type", "call"}, {"tricks", 2}, {"step", 0}}, "NotYourTurn"},
        {{{"type", "card"}, {"card", {1, 2}}}, "BadMessage"},
    };
    for (const auto& [cheat, code] : cheats) {
        alice.socket.Send(cheat);
        json refused = alice.Await("refused");
        EXPECT_EQ(refused["code"], code) << cheat.dump();
    }
    alice.Answer(view);
    alice.socket.Send({{"type", "call"}, {"tricks", 3}});
    EXPECT_EQ(alice.Await("refused")["code"], "AlreadyCalled");
    view = alice.AwaitTurn();
    ASSERT_EQ(view["phase"], "playing");
    alice.socket.Send({{"type", "card"}, {"card", notMine}});
    EXPECT_EQ(alice.Await("refused")["code"], "NotInHand");

    // Alice holds her first card: bob is killed and started again as the same player.
    bob->process->Signal(SIGKILL);
    bob->process->ExitCodeWithin(60s);
    bob = std::make_unique<Client>(dir.path, "bob", std::vector<std::string>{"--server", server.Url(), "--join", code});
    alice.Answer(view);

    // A few tricks later the server is killed, started again on its store, and everyone comes back.
    for (int i = 0; i < 6; ++i) {
        view = alice.AwaitTurn();
        ASSERT_EQ(view["type"], "view");
        alice.Answer(view);
    }
    view = alice.AwaitTurn();
    server.Kill();
    ASSERT_TRUE(server.Start()) << server.Log();
    alice.Reopen();
    const json again = alice.AwaitTurn();
    ASSERT_EQ(again["type"], "view");
    EXPECT_EQ(again["hand"], view["hand"]);
    EXPECT_EQ(again["step"], view["step"]);
    alice.Answer(again);
    const json over = alice.PlayOut();
    ASSERT_FALSE(over.is_null());
    for (Client* c : {bob.get(), &carol, &dave}) EXPECT_EQ(c->process->ExitCodeWithin(120s), 0) << ReadText(c->out);
    EXPECT_EQ(ReadText(bob->record), over["record"].get<std::string>());
    const auto kept = std::filesystem::directory_iterator(server.RecordsFolder())->path();
    EXPECT_EQ(SimCheck(kept), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, OnlineEndToEnd, ::testing::Values("sqlite", "postgresql"));

namespace {
// Plays the seats' turns, each in a thread of its own, until each has its over message.
std::vector<json> PlayOutTogether(std::vector<TestSeat*> seats) {
    std::vector<json> overs(seats.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seats.size(); ++i) threads.emplace_back([&, i] { overs[i] = seats[i]->PlayOut(180s); });
    for (auto& t : threads) t.join();
    return overs;
}

// The seats' own turns answered until one of them sees a view at step or later.
json PlayUntilStep(std::vector<TestSeat*> seats, int step) {
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end)
        for (TestSeat* seat : seats) {
            json view = seat->Await("view", 1s);
            if (view.is_null()) continue;
            if (view["step"].get<int>() >= step) return view;
            if (view["turn"] == view["you"] && view["phase"] != "between") seat->Answer(view);
        }
    return nullptr;
}

size_t RecordLines(const std::filesystem::path& folder) {
    size_t lines = 0;
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(folder, ec)) {
        const std::string text = ReadText(file.path());
        lines += static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return lines;
}
}  // namespace

// Two servers on one PostgreSQL: people connected to either sit at one table, the
// table's owner referees it alone, and when the owner is killed the other takes
// the table over and everyone (back on either server) plays it to its end.
TEST(TwoServersOnePostgres, PlayersOnBothServersShareATableThatOutlivesItsOwner) {
    ScratchPostgres postgres;
    ASSERT_TRUE(postgres.Ok()) << postgres.Why();
    ScratchFolder dir;
    std::filesystem::create_directories(dir.path / "a");
    std::filesystem::create_directories(dir.path / "b");
    const json online = {{"botDelayMs", 0}, {"roundPauseMs", 0}, {"cardSeconds", 60}, {"callSeconds", 60},
                         {"quickStartSeconds", 600}};
    Server a(dir.path / "a", postgres.Url(), online), b(dir.path / "b", postgres.Url(), online);
    ASSERT_TRUE(a.Start()) << a.Log();
    ASSERT_TRUE(b.Start()) << b.Log();

    // Quick match finds the open table at the other server; leaving there frees the player here.
    TestSeat erin(a.Url(), "erin"), frank(b.Url(), "frank");
    erin.socket.Send({{"type", "quick"}});
    const json quickTable = erin.Await("table");
    ASSERT_FALSE(quickTable.is_null());
    frank.socket.Send({{"type", "quick"}});
    const json franksTable = frank.Await("table");
    ASSERT_FALSE(franksTable.is_null()) << b.Log();
    EXPECT_EQ(franksTable["code"], quickTable["code"]);
    EXPECT_EQ(franksTable["you"], 1);
    frank.socket.Send({{"type", "leave"}});
    EXPECT_FALSE(frank.Await("left").is_null());
    frank.socket.Send({{"type", "create"}});
    const json franksOwn = frank.Await("table");
    ASSERT_FALSE(franksOwn.is_null());
    EXPECT_NE(franksOwn["code"], quickTable["code"]);

    TestSeat alice(a.Url(), "alice");
    alice.socket.Send({{"type", "create"}, {"name", "Alice"}, {"startAfter", 60}});
    const json table = alice.Await("table");
    ASSERT_FALSE(table.is_null());
    const std::string code = table["code"];
    TestSeat bob(b.Url(), "bob");
    bob.socket.Send({{"type", "join"}, {"code", code}, {"name", "Bob"}});
    const json bobsTable = bob.Await("table");
    ASSERT_FALSE(bobsTable.is_null()) << b.Log();
    EXPECT_EQ(bobsTable["code"], code);
    EXPECT_EQ(bobsTable["you"], 1);
    EXPECT_FALSE(alice.Await("joined").is_null());
    // A code at the other server is not a new table; a second seat elsewhere is refused there too.
    bob.socket.Send({{"type", "create"}});
    EXPECT_EQ(bob.Await("refused")["code"], "AlreadySeated");
    Client carol(dir.path, "carol", {"--server", a.Url(), "--join", code, "--reconnect-seconds", "150"});
    Client dave(dir.path, "dave", {"--server", b.Url(), "--join", code, "--reconnect-seconds", "150"});

    // Both servers' people play: each sees their own seat's view of the one match.
    json view = PlayUntilStep({&alice, &bob}, 12);
    ASSERT_FALSE(view.is_null());
    auto lastView = [](const TestSeat& seat) {
        for (auto m = seat.seen.rbegin(); m != seat.seen.rend(); ++m)
            if ((*m)["type"] == "view") return *m;
        return json();
    };
    const json alicesView = lastView(alice), bobsView = lastView(bob);
    ASSERT_FALSE(alicesView.is_null() || bobsView.is_null());
    EXPECT_EQ(bobsView["you"], 1);
    for (const json& card : bobsView["hand"])
        EXPECT_EQ(std::count(alicesView["hand"].begin(), alicesView["hand"].end(), card), 0);

    // The owner is killed: the other server takes the table over; alice comes back
    // through it, and carol through the owner started again.
    a.Kill();
    TestSeat alice2(b.Url(), "alice");
    alice2.socket.Send({{"type", "reconnect"}});
    json again = alice2.Await("view", 60s);
    ASSERT_FALSE(again.is_null()) << b.Log();
    EXPECT_EQ(again["you"], 0);
    EXPECT_NE(b.Log().find("online table " + code + " taken over"), std::string::npos) << b.Log();
    ASSERT_TRUE(a.Start()) << a.Log();

    const std::vector<json> overs = PlayOutTogether({&alice2, &bob});
    for (const json& over : overs) ASSERT_FALSE(over.is_null()) << b.Log();
    EXPECT_EQ(overs[0]["record"], overs[1]["record"]);
    EXPECT_EQ(carol.process->ExitCodeWithin(180s), 0) << ReadText(carol.out) << a.Log();
    EXPECT_EQ(dave.process->ExitCodeWithin(180s), 0) << ReadText(dave.out);
    EXPECT_EQ(ReadText(carol.record), overs[0]["record"].get<std::string>());
    EXPECT_EQ(ReadText(dave.record), overs[0]["record"].get<std::string>());
    // Refereed once: one record, at the server that finished it.
    EXPECT_EQ(RecordLines(a.RecordsFolder()), 0u);
    ASSERT_GT(RecordLines(b.RecordsFolder()), 0u);
    const auto kept = std::filesystem::directory_iterator(b.RecordsFolder())->path();
    EXPECT_EQ(ReadText(kept), overs[0]["record"].get<std::string>());
    EXPECT_EQ(SimCheck(kept), 0);
}
