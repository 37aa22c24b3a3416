/*
 * Covers what happens to a match journal on disk when the app starts: whether the lobby offers the
 * match, how the coin balance moves, and what becomes of a file that cannot be read. Most tests
 * plant a journal before StartApp, because start-up is what reads it, and then inspect the lobby,
 * the balance and the stored journal. The money tests plant a journal cut off between two steps of
 * a payment, start the app, and load the lobby again to see that the change is not repeated.
 */
#include <gtest/gtest.h>

#include "LobbyTestSupport.h"
#include "platform/SafeFile.h"
#include "shell/MatchJournal.h"
#include "shell/ResumeOffer.h"

namespace {

// A match journaled in round 3 of Call Bridge, its fee charged.
MatchJournalData Unfinished() {
    MatchJournalData j;
    j.variant = "callbridge";
    j.seed = 77;
    j.levels = {"normal", "hard", "normal"};
    j.decisions = {{1, false, 0, "H_10"}, {2, true, 3, ""}, {3, true, 4, ""}};
    j.round = 3;
    j.roundsScored = 2;
    // The first total is the human's: it comes back as "your score 7.2" in the offer's detail
    // line.
    j.totals = {7.2f, -3, 4.1f, 2};
    j.fee = 100;
    j.feePaid = true;
    return j;
}

class ResumeOfferTest : public LobbyTest {
protected:
    bool Offered() {
        SceneObject* offer = Engine::FindObject("ResumeOffer");
        // An offer that exists but is hidden counts as not offered.
        return offer && offer->activeInHierarchy();
    }
    MatchJournalData Stored() { return MatchJournal::Load().data; }
    int Balance() { return CoinSystem::instance()->GetCurrentBalance(); }
};

TEST_F(ResumeOfferTest, AnUnfinishedMatchIsOfferedWithItsVariantRoundAndScoreAndResumesWithoutAFee) {
    BonusAlreadyCollected();
    ASSERT_TRUE(MatchJournal::Save(Unfinished()));
    StartApp();
    ASSERT_TRUE(Offered());
    EXPECT_EQ(Label("ResumeMatchDetail")->text, "Call Bridge, round 3, your score 7.2");
    const int before = Balance();
    TapNamed("ResumeMatchButton");
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    EXPECT_EQ(Balance(), before);
    EXPECT_EQ(Prefs::GetInt("IsCallBreak"), 1);
    // Fatal, because the next two lines dereference the optional.
    ASSERT_TRUE(MatchJournal::PendingResume().has_value());
    EXPECT_EQ(MatchJournal::PendingResume()->seed, 77u);
    EXPECT_EQ(MatchJournal::PendingResume()->decisions.size(), 3u);
}

TEST_F(ResumeOfferTest, ANewMatchDiscardsTheOldJournalAndChargesItsFeeOnce) {
    BonusAlreadyCollected();
    ASSERT_TRUE(MatchJournal::Save(Unfinished()));
    StartApp();
    // Read after StartApp, so the difference below holds just what the tap charged.
    const int before = Balance();
    TapNamed("CallBreakButton");
    EXPECT_EQ(Balance(), before - 100);
    const MatchJournalData fresh = Stored();
    EXPECT_EQ(fresh.variant, "callbreak");
    EXPECT_TRUE(fresh.decisions.empty());
    EXPECT_TRUE(fresh.feePaid);
    EXPECT_EQ(fresh.feeBalanceBefore, before);
}

TEST_F(ResumeOfferTest, LeavingTheMatchEndsItsJournal) {
    BonusAlreadyCollected();
    StartApp();
    TapNamed("CallBreakButton");
    // Proves a journal existed, without which the None at the end would show nothing.
    ASSERT_EQ(MatchJournal::Load().status, MatchJournal::Status::Ok);
    Input::KeyDown(KeyCode::Escape);
    host.RunFor(1);
    Tap(BackPanelControl("BackPanelYes"));
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::LobbyScene);
    host.Step();
    EXPECT_EQ(MatchJournal::Load().status, MatchJournal::Status::None);
    EXPECT_FALSE(Offered());
}

TEST_F(ResumeOfferTest, AnUnreadableJournalIsSetAsideWithAClearLineAndNothingIsOffered) {
    BonusAlreadyCollected();
    // The JSON stops inside a string, as after a cut-short write, so it cannot be parsed.
    ASSERT_TRUE(SafeFile::WriteAtomically(MatchJournal::File(), "{\"version\":1,\"variant\":\"callbr"));
    // Must exist before StartApp to catch the lines logged during start-up.
    LogCapture log;
    StartApp();
    EXPECT_FALSE(Offered());
    EXPECT_FALSE(std::filesystem::exists(MatchJournal::File()));
    bool setAside = false;
    for (const auto& line : log.Lines())
        setAside |= line.level == LogLevel::Error && line.text.find("Match journal cannot be read") == 0 &&
                    line.text.find(".corrupt-") != std::string::npos;
    EXPECT_TRUE(setAside);
    int corrupt = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MatchJournal::File().parent_path()))
        corrupt += entry.path().filename().string().rfind("match-journal.json.corrupt-", 0) == 0;
    EXPECT_EQ(corrupt, 1);
}

// What a kill may leave of the money steps, and what the next start makes of it.
struct MoneyCase {
    const char* name;
    bool finished;
    bool alreadyApplied;  // the device balance already shows the change
    int expectedChange;
};

class MoneyAfterKill : public ResumeOfferTest, public ::testing::WithParamInterface<MoneyCase> {};

TEST_P(MoneyAfterKill, TheNextStartAppliesACutShortChangeOnceAndNeverAgain) {
    const MoneyCase c = GetParam();
    BonusAlreadyCollected();
    MatchJournalData j = Unfinished();
    const int balance = Prefs::HasKey("CoinKey") ? Prefs::GetInt("CoinKey") : 2000;
    // Written back so that the balance is stored even where the 2000 came from the fallback.
    Prefs::SetInt("CoinKey", balance);
    if (c.finished) {
        j.finished = true;
        j.winner = 0;
        j.prize = 400;
        // With a balance of 2000 and the prize already applied, the journal records 1600, and 1600
        // + 400 matches the device, so nothing is added. Not yet applied, it records 2000 and the
        // start must bring 2400.
        j.balanceBefore = c.alreadyApplied ? balance - 400 : balance;
        j.paid = false;
    } else {
        j.feePaid = false;
        // The fee works the other way: a recorded 2100 less 100 equals the stored 2000, so it was
        // charged. A recorded 2000 means it is still due, leaving 1900.
        j.feeBalanceBefore = c.alreadyApplied ? balance + 100 : balance;
    }
    ASSERT_TRUE(MatchJournal::Save(j));
    StartApp();
    EXPECT_EQ(Balance(), balance + c.expectedChange);
    EXPECT_EQ(Offered(), !c.finished);
    const MatchJournalData settled = Stored();
    EXPECT_TRUE(c.finished ? settled.paid : settled.feePaid);
    // Another start changes nothing.
    SceneManager::LoadSceneNow(SceneNames::LobbyScene);
    host.Step();
    EXPECT_EQ(Balance(), balance + c.expectedChange);
}

// The last argument turns the case name into the test's suffix, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, MoneyAfterKill,
                         ::testing::Values(MoneyCase{"PrizeNotYetPaid", true, false, 400},
                                           MoneyCase{"PrizePaidJournalNotYetTold", true, true, 0},
                                           MoneyCase{"FeeNotYetCharged", false, false, -100},
                                           MoneyCase{"FeeChargedJournalNotYetTold", false, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
