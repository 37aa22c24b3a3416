// The app's online play against a real callbreak-server on loopback: the lobby's
// panels make a table, people on headless `callbreak online` clients and the app's
// own socket join it, and the table plays the match the server referees.
#include <chrono>
#include <thread>

#include "ProcessSupport.h"
#include "app/HumanDriver.h"
#include "backend/ServerHarness.h"
#include "game/GameManager.h"
#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"
#include "scenes/CallbreakScene.h"
#include "scenes/LobbyTestSupport.h"
#include "scenes/OnlineLobby.h"
#include "scenes/OnlineTable.h"
#include "services/OnlineSocket.h"
#include "shell/DailyBonus.h"
#include "shell/OnlineSession.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {
class OnlineTableTest : public LobbyTest {
protected:
    void SetUp() override {
        LobbyTest::SetUp();
        // Short turns: a seat that does not answer is played by its bot within two seconds.
        json online = {{"botDelayMs", 20}, {"roundPauseMs", 300}, {"callSeconds", 3}, {"cardSeconds", 3}};
        // New accounts hold the entry fee (a seat needs it).
        server = std::make_unique<ServerProcess>(serverDir.path, "sqlite:" + (serverDir / "server.sqlite").string(),
                                                 json{{"startingBalance", 1000}, {"online", online}});
        ASSERT_TRUE(server->Start()) << server->Log();
    }
    void TearDown() override {
        for (auto& client : clients) client->Signal(SIGKILL);
        LobbyTest::TearDown();
    }
    // The app with --backend http://..., in the lobby with the daily bonus collected.
    void StartRealApp() {
        SetToday(2026, 12, 23);
        RegisterLobbyScene();
        RegisterCallbreakScene();
        RegisterOnlineTableScene();
        AppServiceOptions options;
        options.backend = server->Url();
        BuildAppServices(options);
        SceneManager::LoadSceneNow(SceneNames::LobbyScene);
        host.Step();
        ASSERT_TRUE(RunUntilReal([] { return DailyBonus::instance() && DailyBonus::instance()->IsShown(); }));
        host.RunFor(0.5);
        TapNamed("DailyBonusCollect");
        host.RunFor(2);
        ASSERT_TRUE(RunUntilReal([] { return Engine::FindObject("PlayOnlineButton")->activeSelf(); }))
            << "PLAY ONLINE did not show for a logged-in server account";
    }
    // Steps frames while real time passes (the socket's answers arrive on its thread).
    bool RunUntilReal(const std::function<bool()>& pred, double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host.Step(0.05);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Creates a table through the lobby's panel; its code from the waiting room.
    std::string CreateTable() {
        TapNamed("PlayOnlineButton");
        host.RunFor(1);
        TapNamed("OnlineCreate");
        OnlineLobby* lobby = Engine::FindObject("LobbyCanvas")->GetComponent<OnlineLobby>();
        EXPECT_TRUE(RunUntilReal([&] { return lobby->WaitingRoomOpen(); })) << server->Log();
        host.RunFor(1);
        return OnlineSession::instance()->Table().value("code", "");
    }
    void StartClient(const std::string& name, const std::string& code) {
        std::filesystem::create_directories(serverDir / name);
        clients.push_back(std::make_unique<ForkedChild>(
            std::vector<std::string>{killtest::Binary().string(), "online", "--server", server->Url(), "--join", code, "--human",
                                     "ai", "--name", name, "--data-dir", (serverDir / name).string()},
            ProgramOptions{.out = serverDir / (name + ".out"), .err = serverDir / (name + ".err")}));
    }
    // The seat's name in the waiting room's panel.
    static std::string SeatName(int seat) { return Label("OnlineSeatName" + std::to_string(seat))->text; }
    static GameManager* Manager() {
        SceneObject* root = Engine::FindObject("GameManager");
        return root ? root->GetComponent<GameManager>() : nullptr;
    }
    // Plays the human seat with the driver until the match is over.
    bool PlayToTheEnd(HumanDriver& driver, const std::function<void()>& everyFrame = {}) {
        return RunUntilReal(
            [&] {
                if (everyFrame) everyFrame();
                driver.Step();
                GameManager* m = Manager();
                return m && m->IsGameOver() && OnlineSession::instance()->Over().is_object();
            },
            240);
    }

    ScratchFolder serverDir;
    std::unique_ptr<ServerProcess> server;
    std::vector<std::unique_ptr<ForkedChild>> clients;
};

TEST_F(OnlineTableTest, ATableMadeInTheLobbyFillsInAndPlaysToTheEndWithAPersonOnAnotherClient) {
    StartRealApp();
    const std::string code = CreateTable();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(Label("OnlineSeatState0")->text, "You");
    EXPECT_TRUE(Engine::FindObject("OnlineStart")->activeSelf()) << "the creator has START";
    StartClient("Asha", code);
    ASSERT_TRUE(RunUntilReal([] { return SeatName(1) == "Asha"; })) << "the joining person did not fill in";
    TapNamed("OnlineStart");
    ASSERT_TRUE(RunUntilReal([] { return SceneManager::ActiveSceneName() == SceneNames::OnlineTableScene; }));
    // The creator sits at the server's seat 0, the person at seat 1: named, not a computer.
    ASSERT_TRUE(RunUntilReal([] { return Label("AvatarName1")->text == "Asha"; }));
    EXPECT_EQ(Label("AvatarLevel1")->text, "");
    EXPECT_EQ(Label("AvatarLevel2")->text, "COMPUTER");
    HumanDriver driver(HumanPolicy::Ai, 5);
    driver.playAgain = false;
    bool ringSeen = false;
    ASSERT_TRUE(PlayToTheEnd(driver, [&] {
        for (int s = 0; s < 4; ++s)
            if (SceneObject* dot = Engine::FindObject("TurnRing" + std::to_string(s) + "_0"))
                ringSeen = ringSeen || dot->activeInHierarchy();
    })) << driver.Describe() << "\n" << server->Log();
    EXPECT_TRUE(ringSeen) << "no turn's ring was shown";
    // The table's totals are the server's, seat by seat.
    const json over = OnlineSession::instance()->Over();
    OnlineTable* table = Engine::FindObject("TableCanvas")->GetComponent<OnlineTable>();
    for (int s = 0; s < 4; ++s)
        EXPECT_NEAR(Manager()->PlayerPointsSum()[static_cast<size_t>(table->LocalSeat(s))], over["totals"][s].get<double>(), 1e-4);
    EXPECT_EQ(clients[0]->ExitCodeWithin(60s), 0) << ReadText(serverDir / "Asha.err");
}

TEST_F(OnlineTableTest, ASilentPersonShowsAwayAndALostConnectionComesBackByItself) {
    StartRealApp();
    const std::string code = CreateTable();
    // A person who sits down and never answers.
    OnlineSocket silent(server->Url());
    std::string why;
    ASSERT_TRUE(silent.Login("silent-device", why) && silent.Open(why)) << why;
    silent.Send({{"type", "join"}, {"code", code}, {"name", "Ravi"}, {"avatar", 2}});
    ASSERT_TRUE(RunUntilReal([] { return SeatName(1) == "Ravi"; }));
    TapNamed("OnlineStart");
    ASSERT_TRUE(RunUntilReal([] { return SceneManager::ActiveSceneName() == SceneNames::OnlineTableScene; }));
    HumanDriver driver(HumanPolicy::Ai, 9);
    driver.playAgain = false;
    Text* ravi = Label("AvatarLevel1");
    ASSERT_TRUE(RunUntilReal([&] {
        driver.Step();
        return ravi->text == "AWAY";
    })) << "the silent person's seat was not marked away";
    // The network goes: the table says so, and goes on by itself once it is back.
    OnlineSession::instance()->DropConnection();
    SceneObject* line = Engine::FindObject("OnlineConnection");
    ASSERT_TRUE(RunUntilReal([&] { return line->activeSelf(); })) << "no reconnecting line";
    EXPECT_EQ(Label("OnlineConnectionText")->text, "Reconnecting...");
    ASSERT_TRUE(RunUntilReal([&] {
        driver.Step();
        return !line->activeSelf() && OnlineSession::instance()->CurrentState() == OnlineSession::State::Open;
    })) << "the connection did not come back";
    ASSERT_TRUE(PlayToTheEnd(driver)) << driver.Describe() << "\n" << server->Log();
}
}  // namespace
