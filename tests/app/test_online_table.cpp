// The app's online play against a real callbreak-server on loopback: the lobby's
// panels make a table, people on headless `callbreak online` clients and the app's
// own socket join it, and the table plays the match the server referees.
#include <chrono>
#include <thread>

#include "ProcessSupport.h"
#include "app/HumanDriver.h"
#include "backend/ServerHarness.h"
#include "game/GameManager.h"
#include "game/Rules.h"
#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"
#include "players/Player.h"
#include "scenes/CallbreakScene.h"
#include "scenes/LobbyTestSupport.h"
#include "scenes/OnlineLobby.h"
#include "scenes/OnlineTable.h"
#include "scenes/TableLayout.h"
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
        OpenRealApp();
        ASSERT_TRUE(RunUntilReal([] { return DailyBonus::instance() && DailyBonus::instance()->IsShown(); }));
        host.RunFor(0.5);
        TapNamed("DailyBonusCollect");
        host.RunFor(2);
        ASSERT_TRUE(RunUntilReal([] { return Engine::FindObject("PlayOnlineButton")->activeSelf(); }))
            << "PLAY ONLINE did not show for a logged-in server account";
    }
    void OpenRealApp() {
        SetToday(2026, 12, 23);
        RegisterLobbyScene();
        RegisterCallbreakScene();
        RegisterOnlineTableScene();
        AppServiceOptions options;
        options.backend = server->Url();
        BuildAppServices(options);
        SceneManager::LoadSceneNow(SceneNames::LobbyScene);
        host.Step();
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

// The player taps a card just as the server's bot plays the seat at the deadline: the
// server refuses the tap, and the table shows the bot's card and goes on from there.
TEST_F(OnlineTableTest, ATapThatCrossesTheBotsCardAtTheDeadlineIsRefusedAndTheBotsCardShows) {
    StartRealApp();
    const std::string code = CreateTable();
    OnlineSocket other(server->Url());
    std::string why;
    ASSERT_TRUE(other.Login("other-device", why) && other.Open(why)) << why;
    other.Send({{"type", "join"}, {"code", code}, {"name", "Ravi"}, {"avatar", 2}});
    ASSERT_TRUE(RunUntilReal([] { return SeatName(1) == "Ravi"; }));
    TapNamed("OnlineStart");
    ASSERT_TRUE(RunUntilReal([] { return SceneManager::ActiveSceneName() == SceneNames::OnlineTableScene; }));
    OnlineSession* session = OnlineSession::instance().get();
    const int you = session->Table().value("you", -1);
    Player* human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
    OnlineTable* table = Engine::FindObject("TableCanvas")->GetComponent<OnlineTable>();
    // The player's own turn to play with a choice of cards, the server waiting on the seat
    // (a seat marked away is played by its bot at once: the player says it is back, again
    // while the seat stays away, since a slow run can miss the view between two deadlines).
    HumanDriver driver(HumanPolicy::Ai, 3);
    driver.playAgain = false;
    auto backSentAt = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(RunUntilReal([&] {
        const json& view = session->View();
        const bool away = view.is_object() && view["away"].is_array() && view["away"][static_cast<size_t>(you)] == true;
        if (away && std::chrono::steady_clock::now() - backSentAt > 500ms) {
            session->Send({{"type", "back"}});
            backSentAt = std::chrono::steady_clock::now();
        }
        const bool waitsOnYou = view.is_object() && view.value("turn", -1) == you && view.value("phase", "") == "playing" &&
                                table->CardAt(table->NextPlayIndex(), 0) < 0;
        const bool choice = human->IsSelectingCard() && human->PlayableCardsIndexes().size() >= 2;
        if (choice && waitsOnYou && !away) return true;
        // A turn without a choice is played at once, so that the seat is not marked away.
        if (!choice) driver.Step();
        return false;
    }, 120)) << driver.Describe();
    auto held = [&](int id) {
        for (const CallBreakCard* card : human->distributedCards)
            if (Cards::Id(Rules::ValueOf(card)) == id) return true;
        return false;
    };
    // The app reads nothing meanwhile (its messages wait in the socket) while the deadline
    // passes and the bot plays one of the hand's cards for the seat.
    session->SetEnabled(false);
    int botCard = -1;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (botCard < 0 && std::chrono::steady_clock::now() < until)
        if (auto m = other.Receive(100ms); m && m->value("type", "") == "played" && m->value("seat", -1) == you &&
                                           m->value("by", "") == "bot" && held(Cards::IdOfName(m->value("card", ""))))
            botCard = Cards::IdOfName(m->value("card", ""));
    ASSERT_GE(botCard, 0) << "the server's bot did not play the seat";
    // The player taps another legal card (the keys: Right to it, Enter).
    int tapped = -1;
    for (int p : human->PlayableCardsIndexes())
        if (const int id = Cards::Id(Rules::ValueOf(human->distributedCards[static_cast<size_t>(p)])); id != botCard) tapped = id;
    ASSERT_GE(tapped, 0);
    for (int k = 0; k < 14; ++k) {
        const int at = human->HighlightedPosition();
        if (at >= 0 && Cards::Id(Rules::ValueOf(human->distributedCards[static_cast<size_t>(at)])) == tapped) break;
        Input::KeyDown(KeyCode::Right);
        host.Step(0.05);
    }
    Input::KeyDown(KeyCode::Return);
    host.Step(0.05);
    host.Step(0.05);
    EXPECT_TRUE(table->AnswerAwaited()) << "the tap did not go to the server";
    EXPECT_TRUE(held(tapped)) << "the tapped card left the hand before the server took it";
    // The app reads again: the bot's card, then the refusal.
    session->SetEnabled(true);
    ASSERT_TRUE(RunUntilReal([&] { return !held(botCard); })) << "the bot's card was not played";
    EXPECT_TRUE(held(tapped)) << "the refused card left the hand";
    EXPECT_TRUE(RunUntilReal([] { return Label("TableNote")->text == "Too late: the computer played for you"; }, 20))
        << "no line says the tap came too late";
    EXPECT_FALSE(table->AnswerAwaited());
    // The hand and the server agree from here on: the match plays to its end.
    ASSERT_TRUE(PlayToTheEnd(driver)) << driver.Describe() << "\n" << server->Log();
    const json over = session->Over();
    for (int s = 0; s < 4; ++s)
        EXPECT_NEAR(Manager()->PlayerPointsSum()[static_cast<size_t>(table->LocalSeat(s))], over["totals"][s].get<double>(), 1e-4);
}

// The app is killed in the second round and started again: it goes back to the table by
// itself, the table stands as the server's (round, totals) and plays on to the end.
TEST_F(OnlineTableTest, AfterARestartOfTheAppThePlayerIsBackAtTheTableAndItGoesOn) {
    StartRealApp();
    const std::string code = CreateTable();
    StartClient("Asha", code);
    ASSERT_TRUE(RunUntilReal([] { return SeatName(1) == "Asha"; }));
    TapNamed("OnlineStart");
    ASSERT_TRUE(RunUntilReal([] { return SceneManager::ActiveSceneName() == SceneNames::OnlineTableScene; }));
    {
        HumanDriver driver(HumanPolicy::Ai, 4);
        driver.playAgain = false;
        ASSERT_TRUE(RunUntilReal([&] {
            driver.Step();
            const Match* match = Manager() ? Manager()->CurrentMatch() : nullptr;
            return match && match->Round() == 2 && match->CurrentPhase() == Match::Phase::Playing;
        }, 120)) << driver.Describe();
    }
    Restart();
    OpenRealApp();
    ASSERT_TRUE(RunUntilReal([] { return SceneManager::ActiveSceneName() == SceneNames::OnlineTableScene; }))
        << "the lobby did not go back to the table";
    OnlineSession* session = OnlineSession::instance().get();
    ASSERT_TRUE(RunUntilReal([] { return Manager() && Manager()->CurrentMatch() && Manager()->CurrentMatch()->Round() >= 2; }))
        << "the table did not open at the server's round";
    EXPECT_GE(session->View().value("round", 0), 2);
    HumanDriver driver(HumanPolicy::Ai, 6);
    driver.playAgain = false;
    ASSERT_TRUE(PlayToTheEnd(driver)) << driver.Describe() << "\n" << server->Log();
    const json over = session->Over();
    OnlineTable* table = Engine::FindObject("TableCanvas")->GetComponent<OnlineTable>();
    for (int s = 0; s < 4; ++s)
        EXPECT_NEAR(Manager()->PlayerPointsSum()[static_cast<size_t>(table->LocalSeat(s))], over["totals"][s].get<double>(), 1e-4);
    EXPECT_FALSE(OnlineSession::SeatKept()) << "a finished table is still asked for";
    EXPECT_EQ(clients[0]->ExitCodeWithin(60s), 0) << ReadText(serverDir / "Asha.err");
}
}  // namespace
