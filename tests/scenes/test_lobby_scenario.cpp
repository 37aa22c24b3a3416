/*
 * Runs the lobby and the table on the services BuildAppServices creates, whose stores are files in
 * the test's own folder. StartRealApp brings the app up, and Restart followed by a new read or a
 * second StartRealApp shows what outlived the run. Two scenarios follow coins and the chosen bot
 * level that way, through the screen, the preferences and the back-end's database. The hint test
 * repeats with thinking inline and on a worker, and the last one starts on damaged files.
 */
#include <fstream>

#include "LobbyTestSupport.h"
#include "backend/SqliteBackendStore.h"
#include "services/EmbeddedBackendClient.h"
#include "services/FileAnalyticsClient.h"
#include "scenes/CallbreakScene.h"
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Camera.h"
#include "platform/MainThread.h"
#include "players/AI.h"
#include "players/HintButton.h"
#include "players/Player.h"
#include "scenes/LevelSetting.h"
#include "shell/DailyBonus.h"
#include "shell/SettingsPanel.h"

namespace {
// The app as it runs for a player: the embedded back-end in backend.sqlite, the
// house ads, the analytics file and the notification file, on a new data folder.
class LobbyScenarioTest : public LobbyTest {
protected:
    // The scenes are registered and the services built before the lobby loads, since loading runs
    // the lobby's start-up code against both. A test may call this again after Restart to play the
    // next run on the same folder.
    void StartRealApp() {
        RegisterLobbyScene();
        RegisterCallbreakScene();  // the real table
        BuildAppServices();  // embedded back-end, real clients, prefs.json and config.json
        SceneManager::LoadSceneNow(SceneNames::LobbyScene);
        host.Step();
        // The readiness check runs on the analytics client's thread; let it finish.
        if (auto* file = dynamic_cast<FileAnalyticsClient*>(AnalyticsClient::Current())) file->WaitForCheck();
    }
    // A file that can't be opened reads as an empty text, so a search in it finds nothing and the
    // caller's expectation fails without an exception.
    static std::string FileText(const std::filesystem::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// The coins go 2000, then 3000 with the bonus, then 2900 after the table's entry fee of 100.
// Leaving the match through the back panel gives no fee back.
TEST_F(LobbyScenarioTest, BonusThenAMatchThenBackToTheLobbyLeavesEveryStoreInAgreement) {
    SetToday(2026, 12, 23);
    StartRealApp();
    ASSERT_TRUE(host.RunUntil([] { return DailyBonus::instance() && DailyBonus::instance()->IsShown(); }, 30));
    host.RunFor(0.5);
    EXPECT_EQ(Label("CoinText")->text, "2000");

    TapNamed("DailyBonusCollect");
    host.RunFor(2);
    EXPECT_EQ(Label("CoinText")->text, "3000");

    TapNamed("CallBreakButton");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    host.RunFor(1);
    Input::KeyDown(KeyCode::Escape);
    host.RunFor(1);
    Tap(BackPanelControl("BackPanelYes"));
    ASSERT_TRUE(host.RunUntil([] { return SceneManager::ActiveSceneName() == SceneNames::LobbyScene; }, 5));
    host.RunFor(1);

    // The interstitial asked for on the way out covers the lobby until closed.
    if (SceneObject* close = Engine::FindObject("InterstitialClose")) Tap(close->GetComponent<Button>());
    host.RunFor(1);
    EXPECT_EQ(Label("CoinText")->text, "2900");
    EXPECT_FALSE(DailyBonus::instance()->IsShown());  // read once per run

    EXPECT_EQ(Prefs::GetInt("CoinKey"), 2900);
    // The value expected is 0, so the key's presence is checked apart from it. After the restart
    // the fallback of -1 does the same job: a lost key would read -1, not 0.
    EXPECT_TRUE(Prefs::HasKey("IsCallBreak"));
    EXPECT_EQ(Prefs::GetInt("IsCallBreak"), 0);
    auto* embedded = dynamic_cast<EmbeddedBackendClient*>(BackendClient::Current());
    ASSERT_NE(embedded, nullptr);
    // Taken while the client of this run is still installed; the store opened after the restart is
    // asked for this id.
    const std::string player = embedded->PlayerId();

    // Read both files back the way the next run would.
    Restart();
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 2900);
    EXPECT_EQ(Prefs::GetInt("IsCallBreak", -1), 0);
    // Opened on the database file itself, so the balance comes from what was written and not from
    // a client's memory.
    SqliteBackendStore store(folder / "backend.sqlite");
    EXPECT_EQ(store.GetBalances(player).value->at("GD"), 2900);
    auto data = store.GetPlayerData(player);
    // Two things can be absent: the call may fail, or it may succeed with no data for the player.
    // Both are ruled out before the double dereference below.
    ASSERT_TRUE(data.Ok() && data.value->has_value());
    // The day of the month set by SetToday, kept as text.
    EXPECT_EQ((*data.value)->at("DailyBonus"), "23");
    EXPECT_NE(FileText(folder / "analytics.jsonl").find("\"event\":\"CallbreakMatchStart\""), std::string::npos);
    EXPECT_NE(FileText(folder / "notifications.json").find("Default Channel"), std::string::npos);
}

TEST_F(LobbyScenarioTest, TheOpponentsLevelChosenInSettingsSurvivesARestartAndReachesTheTable) {
    SetToday(2026, 12, 23);
    StartRealApp();
    host.RunFor(1);
    // The bonus is collected only if its button is showing; the test goes on either way.
    if (SceneObject* collect = Engine::FindObject("DailyBonusCollect"); collect && collect->activeInHierarchy()) {
        Tap(collect->GetComponent<Button>());
        host.RunFor(2);
    }
    TapNamed("SettingsButton");
    host.RunFor(1);
    // Looks the panel up anew at each call, because the restart replaces the scene's objects and a
    // kept pointer would dangle. Without a panel or its setting the result is empty, which equals
    // no level, so the expectation fails without a crash.
    const auto shownLevel = [] {
        const SettingsPanel* panel = SettingsPanel::instance().get();
        const LevelSetting* setting = panel ? panel->gameObject()->GetComponent<LevelSetting>() : nullptr;
        return setting ? std::optional<BotLevel>(setting->Shown()) : std::nullopt;
    };
    EXPECT_EQ(shownLevel(), BotLevel::Normal);
    TapNamed("LevelHard");
    // Hard is stored as 2; the fallback of -1 keeps a missing key from passing for a level.
    EXPECT_EQ(Prefs::GetInt("BotLevel", -1), 2);
    TapNamed("SettingsClose");
    host.RunFor(1);

    Restart();
    StartRealApp();
    host.RunFor(1);
    // Checked before the settings are opened in this run, so the level must have been loaded from
    // the preferences at start-up.
    EXPECT_EQ(shownLevel(), BotLevel::Hard);
    TapNamed("CallBreakButton");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    host.Step();
    // Seats 1 to 3 are the computer's; both the level the AI plays at and the label by its avatar
    // must follow the setting.
    for (int seat = 1; seat < 4; ++seat) {
        EXPECT_EQ(Engine::FindObject("Player" + std::to_string(seat))->GetComponent<AI>()->level, BotLevel::Hard);
        EXPECT_EQ(Label("AvatarLevel" + std::to_string(seat))->text, "Hard");
    }
}

// The hint thinks inline headless and on a worker in the window; both lift the card.
class HintTest : public LobbyScenarioTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        LobbyScenarioTest::SetUp();
        AI::thinkOffMainThread = GetParam();
    }
    // The flag is static and outlives the fixture, so it is put back for the tests that run after
    // this one.
    void TearDown() override {
        AI::thinkOffMainThread = false;
        LobbyScenarioTest::TearDown();
    }
};

TEST_P(HintTest, TheHintLiftsALegalCardAndPlaysNothing) {
    SetToday(2026, 12, 23);
    StartRealApp();
    host.RunFor(1);
    if (SceneObject* collect = Engine::FindObject("DailyBonusCollect"); collect && collect->activeInHierarchy()) {
        Tap(collect->GetComponent<Button>());
        host.RunFor(2);
    }
    TapNamed("CallBreakButton");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    Player* human = Engine::FindObject("Player0")->GetComponent<Player>();
    HintButton* hint = Engine::FindObject("TableHint")->GetComponent<HintButton>();
    ASSERT_NE(hint, nullptr);
    // Calls are made with the panel; answer them until a card is asked of the human.
    ASSERT_TRUE(host.RunUntil([&] {
        // The condition also acts: each time it is polled with a call open it answers 3, since the
        // table would otherwise wait for the human and never ask for a card.
        if (human->IsCallRequestOpen()) human->SetPlayerCallCount(3);
        return human->IsSelectingCard();
    }, 60));
    host.RunFor(1);
    const Camera* camera = Camera::main();
    TapNamed("TableHintButton");
    // A worker thinks in real time: wait for its answer, then let it reach the table.
    for (int waited = 0; AI::ThinkingCount() > 0 && !MainThread::HasPending() && waited < 60000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host.RunFor(1);
    SceneObject* card = hint->HintedCard();
    ASSERT_NE(card, nullptr);
    const auto& hand = human->distributedCardsGO;
    // A card that isn't in the hand gives position 13, one past the end, which can't be among the
    // legal indexes, so the check below fails.
    const size_t position = static_cast<size_t>(std::find(hand.begin(), hand.end(), card) - hand.begin());
    const auto& legal = human->PlayableCardsIndexes();
    EXPECT_NE(std::find(legal.begin(), legal.end(), static_cast<int>(position)), legal.end());
    EXPECT_TRUE(human->IsSelectingCard());
    // All 13 cards are still held and a card is still being asked for: the hint played nothing.
    EXPECT_EQ(hand.size(), 13u);
    // Lifted: it stands higher on the screen than its neighbours' row.
    const size_t other = position == 0 ? 1 : position - 1;
    const float liftedY = camera->WorldToScreenPoint(card->transform()->position()).y;
    const float rowY = camera->WorldToScreenPoint(hand[other]->transform()->position()).y;
    // Screen y grows downwards, so a lifted card has the smaller value; it must clear its
    // neighbour by more than 20.
    EXPECT_LT(liftedY, rowY - 20);
}

// The parameter is the value of thinkOffMainThread, and the names tell the two runs apart in the
// test report.
INSTANTIATE_TEST_SUITE_P(Thinking, HintTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnAWorker" : "Inline"; });

TEST_F(LobbyScenarioTest, CorruptFilesGiveAClearErrorAndAWorkingLobby) {
    // Each stream is a temporary that closes at the end of its statement, so the damaged text is
    // on disk before the app starts.
    std::ofstream(folder / "config.json") << "{ broken";
    std::ofstream(folder / "notifications.json") << "nope";
    std::ofstream(folder / "backend.sqlite") << "this is not a database file, just text that fills a page or so";
    // Set up before the app starts, because the errors counted below are logged while the files
    // are being opened.
    LogCapture log;
    StartRealApp();
    ASSERT_TRUE(host.RunUntil([] { return DailyBonus::instance() && DailyBonus::instance()->IsShown(); }, 30));
    int errors = 0;
    for (const auto& line : log.Lines()) errors += line.level == LogLevel::Error ? 1 : 0;
    EXPECT_GE(errors, 3);
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        aside += entry.path().filename().string().find(".corrupt") != std::string::npos ? 1 : 0;
    // One file set aside for each of the three damaged ones. The error count above is only a lower
    // bound, as one file may log more than once.
    EXPECT_EQ(aside, 3);
    host.RunFor(0.5);
    TapNamed("DailyBonusCollect");
    host.RunFor(2);
    // The starting 2000 and the bonus of 1000: collecting works although the database had to be
    // replaced.
    EXPECT_EQ(Label("CoinText")->text, "3000");
}
}  // namespace
