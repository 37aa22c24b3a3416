// The daily deal without the server: dealt from the date alone (unranked), against
// three Hard seats, no fee; once per variant and day; the result beside the Hard
// seat's on the same deals; a match left or cut short by a kill.
#include "DailyTestSupport.h"
#include "players/MatchBot.h"
#include "scenes/BotsKnewPanel.h"
#include "seal/SealMessage.h"
#include "shell/CoinSystem.h"
#include "shell/ResumeOffer.h"

namespace {
constexpr const char* kToday = "2026-12-23";  // BonusAlreadyCollected's day

class DailyDealTest : public DailyTest {
protected:
    void SetUp() override {
        DailyTest::SetUp();
        RegisterLobbyScene();
        RegisterCallbreakScene();
        MatchSealer::Install(std::make_shared<TestSealer>());
        BonusAlreadyCollected();
    }
    void OpenDailyAndPlay(const char* play = "DailyCallBreakPlay") {
        TapNamed("DailyDealButton");
        host.RunFor(1);
        ASSERT_TRUE(Panel()->IsShown());
        TapNamed(play);
    }
};

TEST_F(DailyDealTest, AnUnrankedDailyMatchIsPlayedOnceAndShowsTheHardSeatOnTheSameDeals) {
    StartApp();
    host.RunFor(1);
    const int coins = CoinSystem::instance()->GetCurrentBalance();
    OpenDailyAndPlay();
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    host.Step();
    GameManager* manager = Engine::FindObject(TableLayout::GameManagerName)->GetComponent<GameManager>();
    const MatchJournalData& journal = manager->Journal();
    EXPECT_EQ(journal.daily, kToday);
    EXPECT_FALSE(journal.ranked);
    // The date's own seed: what the server's derivation without a secret gives.
    EXPECT_EQ(manager->CurrentMatch()->Seed(), DailySeed("", kToday, "callbreak"));
    EXPECT_EQ(journal.levels, (std::vector<std::string>{"hard", "hard", "hard"}));
    EXPECT_EQ(CoinSystem::instance()->GetCurrentBalance(), coins);  // no entry fee
    ASSERT_TRUE(PlayTable());
    EXPECT_FALSE(Active(TableLayout::PlayAgainName));
    ASSERT_TRUE(Active(TableLayout::HomeName));
    TapNamed(TableLayout::HomeName);
    host.RunFor(3);
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::LobbyScene);

    // The lobby opens on the day's board: the result beside the Hard seat's.
    ASSERT_TRUE(Panel() && Panel()->IsShown());
    const DailyDeal::State state = DailyDeal::Load();
    const DailyDeal::Entry* entry = DailyDeal::Find(state, kToday, "callbreak");
    ASSERT_TRUE(entry && entry->finished && entry->hard);
    EXPECT_TRUE(entry->submission.is_null());  // unranked: nothing for the server
    const SeatResult hard = HardSeatResult(MatchVariant::CallBreak, DailySeed("", kToday, "callbreak"));
    EXPECT_EQ(entry->hard->total, hard.total);
    EXPECT_EQ(entry->you.rounds.size(), 5u);
    const std::vector<std::string> lines = Panel()->BoardText();
    EXPECT_EQ(lines[0], "You " + DailyDeal::ScoreText(entry->you.total) + ", Hard bot in your seat " +
                            DailyDeal::ScoreText(hard.total) + " (same deals)");
    EXPECT_NE(lines[1].find("Streak 1 day"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("unranked"), std::string::npos) << lines[1];

    // Once a day: the Call Break row offers no PLAY; Call Bridge still does.
    TapNamed("DailyBoardBack");
    EXPECT_FALSE(Active("DailyCallBreakPlay"));
    EXPECT_TRUE(Active("DailyCallBridgePlay"));
    EXPECT_EQ(Label("DailyCallBreakStatus")->text, DailyDeal::StatusLine(entry));
    Input::KeyDown(KeyCode::Escape);  // the back key closes the panel
    host.RunFor(1);
    EXPECT_FALSE(Panel()->IsShown());
}

// A daily match cut short goes on where it stood (the same seed and levels, no
// fee); one left through the quit dialog spends the day's deal.
TEST_F(DailyDealTest, ADailyMatchResumesAfterAKillAndALeftOneSpendsTheDay) {
    StartApp();
    host.RunFor(1);
    OpenDailyAndPlay("DailyCallBridgePlay");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    ASSERT_FALSE(PlayTable(3));
    const uint64_t seed = Engine::FindObject(TableLayout::GameManagerName)->GetComponent<GameManager>()->CurrentMatch()->Seed();

    StartApp();  // the app was killed and opened again
    host.RunFor(1);
    EXPECT_NE(ResumeOffer::instance()->detailText->text.find("Daily deal, Call Bridge"), std::string::npos);
    TapNamed("DailyDealButton");
    host.RunFor(1);
    EXPECT_EQ(Label("DailyCallBridgePlayLabel")->text, "RESUME");
    TapNamed("DailyCallBridgePlay");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    host.RunFor(2);
    GameManager* manager = Engine::FindObject(TableLayout::GameManagerName)->GetComponent<GameManager>();
    EXPECT_EQ(manager->CurrentMatch()->Seed(), seed);
    EXPECT_EQ(manager->Journal().levels, (std::vector<std::string>{"hard", "hard", "hard"}));
    EXPECT_GE(manager->Journal().decisions.size(), 3u);

    Input::KeyDown(KeyCode::Escape);
    host.RunFor(1);
    EXPECT_EQ(Label("BackPanelDetail")->text, "Today's deal is spent.");
    Tap(BackPanelControl("BackPanelYes"));
    host.RunFor(3);
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::LobbyScene);
    TapNamed("DailyDealButton");
    host.RunFor(1);
    EXPECT_FALSE(Active("DailyCallBridgePlay"));
    EXPECT_EQ(Label("DailyCallBridgeStatus")->text, "Left before the end");
}
}  // namespace

namespace {
// "What the bots knew" at the end of a match: every trick of every round of the record
// the table kept, each computer seat's hand as it stood before its card.
TEST_F(DailyDealTest, TheEndPanelShowsWhatEachBotKnewAtEveryTrickFromTheRecord) {
    StartApp();
    host.RunFor(1);
    TapNamed("CallBreakButton");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    EXPECT_FALSE(Active("BotsKnewButton"));
    ASSERT_TRUE(PlayTable());
    ASSERT_TRUE(Active("BotsKnewButton"));
    TapNamed("BotsKnewButton");
    host.RunFor(1);
    BotsKnewPanel* panel = Engine::FindObject("BotsKnewPanelContent")->GetComponent<BotsKnewPanel>();
    ASSERT_TRUE(panel->IsShown());
    for (int step = 0; step < 5 * 13; ++step) {
        for (int seat = 1; seat < 4; ++seat) {
            panel->ChooseSeat(seat);
            const std::vector<std::string> shown = panel->Shown();
            SCOPED_TRACE(shown[0] + ", seat " + std::to_string(seat));
            EXPECT_EQ(shown[0], "Round " + std::to_string(step / 13 + 1) + ", trick " + std::to_string(step % 13 + 1));
            ASSERT_NE(shown[1].find(" held: "), std::string::npos) << shown[1];
            // Ranks in the hand line: one per card still held.
            const std::string hand = shown[1].substr(shown[1].find(" held: ") + 7);
            int cards = 0;
            for (size_t at = 0; at < hand.size(); ++at)
                if (std::string("23456789JQKA").find(hand[at]) != std::string::npos ||
                    (hand[at] == '1' && at + 1 < hand.size() && hand[at + 1] == '0'))
                    ++cards;
            EXPECT_EQ(cards, 13 - step % 13);
        }
        TapNamed("BotsKnewLater");
    }
    EXPECT_EQ(panel->Shown()[0], "Round 1, trick 1");  // past the last trick: the first again
    Input::KeyDown(KeyCode::Escape);
    host.RunFor(1);
    EXPECT_FALSE(panel->IsShown());
}

// What play showed: a seat that did not follow a suit is known to hold none of it.
TEST(BotsKnewText, PlayShowsASeatHasNoneOfASuitItDidNotFollow) {
    TableState table;
    table.firstLeader = 0;
    // Seat 0 leads the two of hearts; seat 3 (next in play order) throws a club.
    for (int s = 0; s < 4; ++s) table.hands[static_cast<size_t>(s)] = 0;
    table.hands[0] = Cards::Bit(0) | Cards::Bit(1);         // two hearts
    table.hands[3] = Cards::Bit(13) | Cards::Bit(14);       // two clubs
    table.hands[2] = Cards::Bit(2) | Cards::Bit(15);        // a heart, a club
    table.hands[1] = Cards::Bit(3) | Cards::Bit(16);        // a heart, a club
    table.fullHandSize = 2;
    table.calls = {1, 1, 1, 1};
    table.plays = {Play{0, 0, 0}, Play{13, 3, 0}};
    const SeatView view = SeatView::Of(table, 2);
    const std::vector<std::string> lines = BotsKnewPanel::Describe(view, {"You", "Ann", "Bea", "Cal"});
    EXPECT_EQ(lines[0].rfind("Bea held: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[3].find("Cal has no \u2665"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].find("Ann has no"), std::string::npos) << lines[3];
}
}  // namespace
