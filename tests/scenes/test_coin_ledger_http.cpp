#include <fstream>
#include <sstream>
#include <thread>

#include "DailyTestSupport.h"
#include "backend/ScratchPostgres.h"
#include "backend/ServerHarness.h"
#include "platform/AppContext.h"
#include "platform/SafeFile.h"
#include "platform/ScratchFolder.h"
#include "players/MatchBot.h"
#include "scenes/CallbreakScene.h"
#include "services/FileAnalyticsClient.h"
#include "shell/CoinLedger.h"
#include "shell/DailyBonus.h"

using nlohmann::json;

// The coin ledger against a real callbreak-server on loopback: the app in-process
// with its real HTTP client, coins changed while the server cannot be reached or
// answers 503, and on two devices of one account. Every case ends with the device
// balance and the server's equal to what the player did, each change applied once.
namespace {
constexpr int kStart = 2000;  // the device's first balance, and the server's for a new account
constexpr const char* kDeadServer = "http://127.0.0.1:1";
constexpr const char* kDailySecret = "the daily secret of the test server";

class CoinLedgerOverHttpTest : public LobbyTest {
protected:
    void SetUp() override {
        LobbyTest::SetUp();
        SetToday(2026, 12, 23);
    }
    // A server on a SQLite file, or on a scratch PostgreSQL (which a case may stop).
    void StartServer(bool onPostgres = false) {
        std::string db = "sqlite:" + (serverDir / "server.sqlite").string();
        if (onPostgres) {
            postgres = std::make_unique<ScratchPostgres>();
            ASSERT_TRUE(postgres->Ok()) << postgres->Why();
            db = postgres->Url();
        }
        server = std::make_unique<ServerProcess>(serverDir.path, db,
                                                 json{{"startingBalance", kStart}, {"dailySecret", kDailySecret}});
        ASSERT_TRUE(server->Start()) << server->Log();
        url = server->Url();
    }
    // One run of the app on the data folder `dir` against `backend`, until its
    // start-up has answered (a dead server: until the first login failed).
    void RunApp(const std::filesystem::path& dir, const std::string& backend) {
        Engine::Reset();
        AppContext::InstallFresh();
        Device::SetNowForTests(today);
        Device::SetInternetReachability(NetworkReachability::ReachableViaLocalAreaNetwork);
        BackendClient::Install(nullptr);
        Prefs::Close();
        DataDir::Set(dir);
        Prefs::Open(dir / "prefs.json");
        // The second device of a case signs in to the first one's account.
        if (dir == second && !std::filesystem::exists(dir / "device_id"))
            std::filesystem::copy_file(first / "device_id", dir / "device_id");
        RegisterLobbyScene();
        RegisterCallbreakScene();
        AppServiceOptions options;
        options.backend = backend;
        BuildAppServices(options);
        SceneManager::LoadSceneNow(SceneNames::LobbyScene);
        host.Step();
        if (auto* file = dynamic_cast<FileAnalyticsClient*>(AnalyticsClient::Current())) file->WaitForCheck();
        ASSERT_TRUE(RunUntilReal([] { return BackendAccount::instance() && BackendAccount::instance()->IsStartupSettled(); }));
    }
    // Until the ledger is sent and the balances were compared once more.
    bool Settled() {
        return RunUntilReal([] {
            const BackendCoinSync* coins = BackendCoinSync::instance().get();
            const BackendAccount* account = BackendAccount::instance().get();
            return coins && account && CoinLedger::Empty() && !coins->IsSending() && !coins->IsReconcilePending() &&
                   account->BalanceReadsInFlight() == 0;
        });
    }
    bool RunUntilReal(const std::function<bool()>& pred, double seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The first device's account signed in on the server: its player id and ticket.
    std::pair<std::string, std::string> ServerLogin() {
        std::string device;
        std::ifstream(first / "device_id") >> device;
        ApiClient api(server->Port());
        ApiAnswer login = api.Post("/v1/login", json{{"customId", device}});
        EXPECT_EQ(login.status, 200) << login.body;
        if (login.status != 200) return {};
        return {login.body["playerId"].get<std::string>(), login.body["sessionTicket"].get<std::string>()};
    }
    int64_t ServerCoins() {
        const auto [player, ticket] = ServerLogin();
        if (ticket.empty()) return INT64_MIN;
        ApiClient api(server->Port());
        ApiAnswer inventory = api.Get("/v1/inventory", ticket);
        return inventory.status == 200 ? inventory.body["virtualCurrency"]["GD"].get<int64_t>() : INT64_MIN;
    }
    void Offline() { Device::SetInternetReachability(NetworkReachability::NotReachable); }
    void Online() { Device::SetInternetReachability(NetworkReachability::ReachableViaLocalAreaNetwork); }
    void PayFee() {
        TapNamed("CallBreakButton");
        ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    }
    static void WinPrize() { CoinSystem::instance()->AddCoin(CoinSystem::MatchWinPrize, true, CoinLedger::Prize, "match-1"); }
    void CollectBonus() {
        ASSERT_TRUE(RunUntilReal([] { return DailyBonus::instance() && DailyBonus::instance()->IsShown(); }));
        host.RunFor(0.5);
        TapNamed("DailyBonusCollect");
    }
    static int DeviceCoins() { return Prefs::GetInt("CoinKey"); }

    std::string url;
    std::filesystem::path first, second;  // the data folders of the case's two devices
    ScratchFolder serverDir;
    std::unique_ptr<ScratchPostgres> postgres;
    std::unique_ptr<ServerProcess> server;
};

struct LedgerCase {
    const char* name;
    bool onPostgres;
    std::function<void()> play;
    int expected;  // the sum of what the player did, from kStart
};
}  // namespace

TEST_F(CoinLedgerOverHttpTest, EveryCaseEndsWithBothBalancesAtWhatThePlayerDid) {
    const std::vector<LedgerCase> cases = {
        {"fee offline, then online", false,
         [this] {
             RunApp(first, kDeadServer);  // the server cannot be reached at all
             PayFee();
             EXPECT_EQ(CoinLedger::Entries().size(), 1u);
             RunApp(first, url);
         },
         kStart - 100},
        {"prize offline", false,
         [this] {
             RunApp(first, url);
             Offline();
             WinPrize();
             host.RunFor(2 * BackendCoinSync::RetrySeconds);
             EXPECT_EQ(CoinLedger::Entries().size(), 1u);
             Online();
         },
         kStart + 400},
        {"bonus offline", false,
         [this] {
             RunApp(first, url);
             Offline();
             CollectBonus();
             EXPECT_EQ(CoinLedger::Entries().size(), 1u);
             RunApp(first, kDeadServer);  // the app closed and opened again, still offline
             RunApp(first, url);
         },
         kStart + 1000},
        {"two devices on one account", false,
         [this] {
             RunApp(first, url);  // both in step with the account first
             RunApp(second, url);
             RunApp(first, kDeadServer);
             PayFee();
             RunApp(second, kDeadServer);
             WinPrize();
             RunApp(first, url);
             EXPECT_TRUE(Settled());
             RunApp(second, url);
             EXPECT_TRUE(Settled());
             EXPECT_EQ(DeviceCoins(), kStart - 100 + 400) << "the second device";
             RunApp(first, url);  // the first device learns of the prize
         },
         kStart - 100 + 400},
        {"the server answers 503, then OK", true,
         [this] {
             RunApp(first, url);
             ASSERT_TRUE(postgres->Stop());
             WinPrize();
             ASSERT_TRUE(RunUntilReal([this] { return server->Log().find("\"status\":503") != std::string::npos; }));
             EXPECT_EQ(CoinLedger::Entries().size(), 1u);
             ASSERT_TRUE(postgres->Start());
         },
         kStart + 400},
    };
    for (const LedgerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder data, other;  // each case on fresh installs
        first = data.path;
        second = other.path;
        ASSERT_NO_FATAL_FAILURE(StartServer(c.onPostgres));
        ASSERT_NO_FATAL_FAILURE(c.play());
        ASSERT_TRUE(Settled()) << "the ledger still holds " << CoinLedger::Entries().size();
        EXPECT_EQ(DeviceCoins(), c.expected);
        EXPECT_EQ(ServerCoins(), c.expected);
        // Another start changes nothing: nothing is sent twice, nothing given back.
        RunApp(first, url);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(DeviceCoins(), c.expected);
        EXPECT_EQ(ServerCoins(), c.expected);
        Engine::Reset();
        AppContext::InstallFresh();
        server.reset();
        postgres.reset();
    }
}

// A ranked daily match (the day's seed came from the server) whose end the server did
// not hear, since the app closed and opened again without it, is sent once the server
// is back; a kill after the server took it but before the device noted so sends it
// again, and the server still holds one result: the device's, checked against its
// own Hard seats, beside the same Hard seat result the device worked out.
TEST_F(CoinLedgerOverHttpTest, ADailyMatchTheServerDidNotHearOfIsSubmittedOnceWhenItIsBack) {
    today = std::chrono::system_clock::now();  // the server's day
    ScratchFolder data;
    first = data.path;
    ASSERT_NO_FATAL_FAILURE(StartServer());
    RunApp(first, url);
    const std::string date = DailyDeal::Today();
    ASSERT_TRUE(RunUntilReal([&] { return DailyDeal::Load().seeds.count(DailyDeal::Key(date, "callbreak")) == 1; }));
    ASSERT_TRUE(RunUntilReal([] { return IsActiveObject("DailyDealButton"); }));
    if (DailyBonus::instance() && DailyBonus::instance()->IsShown()) CollectBonus();
    host.RunFor(1);
    TapNamed("DailyDealButton");
    host.RunFor(1);
    TapNamed("DailyCallBreakPlay");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    host.Step();
    const uint64_t seed = DailySeed(kDailySecret, date, "callbreak");
    EXPECT_EQ(Engine::FindObject(TableLayout::GameManagerName)->GetComponent<GameManager>()->CurrentMatch()->Seed(), seed);
    ASSERT_TRUE(PlayTableWithKeys(host));

    RunApp(first, kDeadServer);  // closed at the scoreboard; opened where the server cannot be reached
    host.RunFor(2 * DailyPanel::RetrySeconds);
    DailyDeal::State state = DailyDeal::Load();
    ASSERT_NE(DailyDeal::NextToSend(state), nullptr);
    const float total = DailyDeal::Find(state, date, "callbreak")->you.total;
    const std::string waiting = SafeFile::Read(DailyDeal::File()).content;

    const auto sent = [this] {
        return RunUntilReal([] {
            DailyDeal::State s = DailyDeal::Load();
            const DailyDeal::Entry* e = DailyDeal::Find(s, DailyDeal::Today(), "callbreak");
            return DailyDeal::NextToSend(s) == nullptr && e && e->rank;
        });
    };
    RunApp(first, url);
    // The leaderboard, opened while the result is on its way, ends up showing it.
    TapNamed("DailyDealButton");
    host.RunFor(1);
    TapNamed("DailyCallBreakBoard");
    ASSERT_TRUE(sent());
    ASSERT_TRUE(RunUntilReal([] {
        const std::vector<std::string> lines = LobbyDailyPanel()->BoardText();
        return lines.size() > 3 && lines[3].rfind("1.  You", 0) == 0;
    })) << LobbyDailyPanel()->BoardText()[2];
    // Killed after the server took the result, before the device noted it.
    ASSERT_TRUE(SafeFile::WriteAtomically(DailyDeal::File(), waiting));
    RunApp(first, url);
    ASSERT_TRUE(sent());
    RunApp(first, url);  // a further start sends nothing
    host.RunFor(2 * DailyPanel::RetrySeconds);

    const auto [player, ticket] = ServerLogin();
    ApiClient api(server->Port());
    const ApiAnswer board = api.Get("/v1/daily/" + date + "/callbreak/leaderboard", ticket);
    ASSERT_EQ(board.status, 200) << board.body;
    ASSERT_EQ(board.body["top"].size(), 1u);
    EXPECT_EQ(board.body["top"][0]["playerId"], player);
    EXPECT_TRUE(board.body["top"][0]["checked"].get<bool>());
    EXPECT_NEAR(board.body["top"][0]["total"].get<double>(), total, 0.051);
    EXPECT_NEAR(board.body["hardSeat"]["total"].get<double>(), HardSeatResult(MatchVariant::CallBreak, seed).total, 0.051);
    EXPECT_EQ(board.body["streak"], 1);
    // The server's log: one line per request. The result was sent twice and made once.
    std::vector<int> submissions;
    std::istringstream log(server->Log());
    for (std::string line; std::getline(log, line);) {
        const json request = json::parse(line, nullptr, false);
        if (request.is_object() && request.value("method", "") == "POST" &&
            request.value("route", "") == "/v1/daily/{date}/{variant}")
            submissions.push_back(request.value("status", 0));
    }
    EXPECT_EQ(submissions, (std::vector<int>{201, 409}));
    state = DailyDeal::Load();
    EXPECT_EQ(*DailyDeal::Find(state, date, "callbreak")->rank, 1);
}
