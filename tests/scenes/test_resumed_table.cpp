#include <gtest/gtest.h>

#include <array>
#include <string>

#include "LobbyTestSupport.h"
#include "game/GameManager.h"
#include "players/BotLevel.h"
#include "players/Player.h"
#include "scenes/CallbreakScene.h"
#include "scenes/TableLayout.h"
#include "shell/MatchJournal.h"

namespace {

// What a player sees of the table: the opponents, their levels, the human's hand.
struct TableLook {
    std::array<std::string, 4> names;
    std::array<std::string, 4> pictures;
    std::array<std::string, 4> levels;
    std::string hand;
    std::array<std::string, 4> counts;
};

// A match started from the lobby, left standing after the human's first call, then
// the app started again on the same data folder and the match resumed.
class ResumedTableTest : public LobbyTest {
protected:
    void SetUp() override {
        LobbyTest::SetUp();
        RegisterCallbreakScene();
        BonusAlreadyCollected();
    }
    static Player* Human() {
        SceneObject* seat = Engine::FindObject(TableLayout::HumanSeatName);
        return seat ? seat->GetComponent<Player>() : nullptr;
    }
    static GameManager* Manager() {
        SceneObject* table = Engine::FindObject(TableLayout::GameManagerName);
        return table ? table->GetComponent<GameManager>() : nullptr;
    }
    TableLook Look() {
        TableLook look;
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            if (Text* name = Label("AvatarName" + n)) look.names[static_cast<size_t>(i)] = name->text;
            if (SceneObject* avatar = Engine::FindObject("Avatar" + n))
                if (Image* image = avatar->GetComponent<Image>(); image && image->sprite)
                    look.pictures[static_cast<size_t>(i)] = image->sprite->name;
            if (Text* level = Label("AvatarLevel" + n)) look.levels[static_cast<size_t>(i)] = level->text;
            if (Text* count = Label("TrickCount" + n)) look.counts[static_cast<size_t>(i)] = count->text;
        }
        if (Player* human = Human())
            for (const SceneObject* card : human->distributedCardsGO) look.hand += card->name + " ";
        return look;
    }
    void WaitForTheCall() {
        for (int i = 0; i < 600 && !(Human() && Human()->IsCallRequestOpen()); ++i) host.RunFor(0.1);
        ASSERT_TRUE(Human() && Human()->IsCallRequestOpen());
    }
    // Plays up to the human's call request, makes the call and lets the bots' cards land.
    void PlayToTheFirstCall() {
        WaitForTheCall();
        if (HasFatalFailure()) return;
        Human()->SetPlayerCallCount(3);
        host.RunFor(0.2);
    }
    void ResumeAfterRestart() {
        Restart();
        StartApp();
        TapNamed("ResumeMatchButton");
        ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
        host.RunFor(1.0);
    }
};

// The opponents, their levels and the hand are the match's, not drawn again or read
// from the setting changed in between; the fee paid is the one a lost match names.
TEST_F(ResumedTableTest, AResumedMatchKeepsItsOpponentsLevelsDealAndFee) {
    StoreBotLevel(BotLevel::Easy);
    StartApp();
    const int fee = 100;
    TapNamed("CallBreakButton");
    PlayToTheFirstCall();
    const TableLook before = Look();
    ASSERT_FALSE(before.hand.empty());
    ASSERT_EQ(before.levels[1], "Easy");
    ASSERT_EQ(MatchJournal::Load().data.fee, fee);
    StoreBotLevel(BotLevel::Hard);
    ResumeAfterRestart();
    const TableLook after = Look();
    EXPECT_EQ(after.names, before.names);
    EXPECT_EQ(after.pictures, before.pictures);
    EXPECT_EQ(after.levels, before.levels);
    EXPECT_EQ(after.hand, before.hand);
    EXPECT_EQ(after.counts, before.counts);
    // The match ends lost: the board names the fee this match paid.
    GameManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    GameManager::MatchEndedEvent.Raise(manager, 1);
    ASSERT_NE(Label("ScoreLegend"), nullptr);
    EXPECT_NE(Label("ScoreLegend")->text.find("-" + std::to_string(fee) + " coins (entry fee)"), std::string::npos)
        << Label("ScoreLegend")->text;
}

// Killed after the deal, before the human's first decision: the table had started
// the match (its journal holds the seed, the salt and the opponents), so it resumes
// as that match and keeps the seal it showed, rather than starting it afresh.
TEST_F(ResumedTableTest, AMatchKilledBeforeTheFirstDecisionResumesWithItsSealAndOpponents) {
    StartApp();
    TapNamed("CallBreakButton");
    ASSERT_NO_FATAL_FAILURE(WaitForTheCall());
    const TableLook before = Look();
    const MatchJournalData started = MatchJournal::Load().data;
    ASSERT_FALSE(started.levels.empty());
    ResumeAfterRestart();
    // Nothing was decided: the deal is shown again, up to the same call.
    ASSERT_NO_FATAL_FAILURE(WaitForTheCall());
    const TableLook after = Look();
    EXPECT_EQ(after.names, before.names);
    EXPECT_EQ(after.pictures, before.pictures);
    EXPECT_EQ(after.hand, before.hand);
    EXPECT_EQ(after.counts, before.counts);
    const MatchJournalData resumed = MatchJournal::Load().data;
    EXPECT_EQ(resumed.id, started.id);
    EXPECT_EQ(resumed.seed, started.seed);
    EXPECT_EQ(resumed.salt, started.salt);
}

}  // namespace
