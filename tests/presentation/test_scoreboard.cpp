/*
 * Exercises the scoreboard panel from showing to hiding, along with what a finished match sets
 * off: coins, analytics events, sounds, particles and buttons. The fixture installs fake clients,
 * builds the board in its hidden state and completes the analytics check before a test begins.
 * Tests then show or hide the board and let the host run, comparing the state right after the call
 * with the state once the slides have ended.
 */
#include "TableFixture.h"

#include <memory>

#include "platform/ParticleSystem.h"
#include "platform/Prefs.h"
#include "platform/Ui.h"
#include "presentation/CallbreakPlayerProfile.h"
#include "presentation/ScoreboardManager.h"
#include "services/AnalyticsClient.h"
#include "services/testing/FakeAnalyticsClient.h"
#include "services/testing/FakeBackendClient.h"
#include "shell/AnalyticManager.h"
#include "shell/BackendCoinSync.h"
#include "shell/CoinSystem.h"
#include "shell/RandomBotProfileGenerator.h"

namespace {

// A scoreboard wired as on the table, with the wallet, analytics (ready) and the
// four profiles drawn by the bot generator.
class ScoreboardTest : public TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        analytics = std::make_shared<FakeAnalyticsClient>();
        // Both fakes are installed before the components below exist, so nothing built here can
        // start out with a client left by another test.
        AnalyticsClient::Install(analytics);
        BackendClient::Install(std::make_shared<FakeBackendClient>());
        Engine::BeginBuild();
        Engine::CreateObject("BackendCoinSync")->AddComponent<BackendCoinSync>();
        wallet = Engine::CreateObject("CoinSystem")->AddComponent<CoinSystem>();
        Engine::CreateObject("Analytics")->AddComponent<AnalyticManager>();
        auto* bots = Engine::CreateObject("Bots")->AddComponent<RandomBotProfileGenerator>();
        bots->boySprites = RandomBotProfileGenerator::DefaultSprites();
        SceneObject* canvas = Engine::CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        SceneObject* backdrop = Engine::CreateObject("Backdrop", canvas->transform());
        backdrop->AddComponent<RectTransform>();
        SceneObject* body = Engine::CreateObject("Body", canvas->transform());
        board = body->AddComponent<ScoreboardManager>();
        board->background = backdrop->AddComponent<CanvasGroup>();
        // The hidden state is a transparent, inactive backdrop with the content at y 1500. Hiding
        // the board has to bring back the inactive backdrop and that same y.
        board->background->alpha = 0;
        backdrop->SetActive(false);
        board->contentHolder = body->AddComponent<RectTransform>();
        board->contentHolder->anchoredPosition = {0, 1500};
        board->scoreboardTitleText = Text("Title", canvas, "SCORES");
        for (int i = 0; i < 4; ++i) {
            auto* profile = Engine::CreateObject("Avatar" + std::to_string(i))->AddComponent<CallbreakPlayerProfile>();
            // The index ties a profile to its row: entry i of the profile, image and name lists
            // must belong to the same seat.
            profile->playerIndex = i;
            profile->playerImage = Engine::CreateObject("AvatarImage" + std::to_string(i))->AddComponent<Image>();
            profile->playerNameText = Text("AvatarName" + std::to_string(i), canvas, "");
            board->playerProfiles.push_back(profile);
            board->playerImages.push_back(Engine::CreateObject("RowImage" + std::to_string(i))->AddComponent<Image>());
            board->playerNames.push_back(Text("RowName" + std::to_string(i), canvas, ""));
        }
        for (int i = 0; i < 2; ++i)
            board->winParticles.push_back(Engine::CreateObject("Fx" + std::to_string(i))->AddComponent<ParticleSystem>());
        board->nextRoundButton = Engine::CreateObject("Next", canvas->transform());
        board->playAgainButton = Engine::CreateObject("Again", canvas->transform());
        board->homeButton = Engine::CreateObject("Home", canvas->transform());
        // The two end-of-match buttons start off and the next-round button stays on. A finished
        // match swaps them.
        board->playAgainButton->SetActive(false);
        board->homeButton->SetActive(false);
        Engine::EndBuild();
        host.Step();
        // The dependency check is answered by hand, with a frame run before and after it, so that
        // tests start once the answer has been handled.
        analytics->CompleteCheck(DependencyStatus::Available);
        host.Step();
        // This preference selects the event names: 0 gives the Callbreak events and 1 the
        // Callbridge ones. With the key absent, no end is reported, so tests that expect events
        // need it set.
        Prefs::SetInt("IsCallBreak", 0);
    }
    void TearDown() override {
        // The base teardown runs while this test's clients are still installed; they are replaced
        // only afterwards, so they do not carry over into later tests.
        TableFixture::TearDown();
        AnalyticsClient::Install(std::make_shared<FakeAnalyticsClient>());
        BackendClient::Install(nullptr);
    }
    ::Text* Text(const std::string& name, SceneObject* canvas, const std::string& text) {
        // Inside this class the plain name Text means this method, so the component type needs the
        // leading colons.
        auto* t = Engine::CreateObject(name, canvas->transform())->AddComponent<::Text>();
        t->text = text;
        return t;
    }
    // All three conditions must hold exactly: backdrop active, alpha 0.5 and content at y 0. A
    // panel that is still sliding or fading therefore does not count as shown, and the animation
    // must finish on its precise end values.
    bool PanelShown() const {
        return board->background->gameObject()->activeSelf() && board->background->alpha == 0.5f &&
               board->contentHolder->anchoredPosition.y == 0;
    }

    std::shared_ptr<FakeAnalyticsClient> analytics;
    CoinSystem* wallet = nullptr;
    ScoreboardManager* board = nullptr;
};

TEST_F(ScoreboardTest, ARoundThatDoesNotEndTheMatchShowsThePanelAtOnceAndNothingElse) {
    const int coins = wallet->GetCurrentBalance();
    // The call passes -1 as the winner because a round that leaves the match open has none.
    board->ShowScoreboard(false, -1);
    host.RunFor(1);
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(board->scoreboardTitleText->text, "SCORES");
    EXPECT_EQ(wallet->GetCurrentBalance(), coins);
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_EQ(AudioLog::Total(), 0);
    EXPECT_TRUE(board->nextRoundButton->activeSelf());
    EXPECT_EQ(board->playerNames[0]->text, "You");
    // Seat 0 is labelled "You", while the other rows must copy the name and picture of the profile
    // with the same index.
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(board->playerNames[i]->text.empty());
        EXPECT_EQ(board->playerNames[i]->text, board->playerProfiles[i]->GetName());
        EXPECT_EQ(board->playerImages[i]->sprite, board->playerProfiles[i]->GetImage());
    }
}

TEST_F(ScoreboardTest, AHumanWinPaysFourHundredOnceCelebratesAndReportsEndThenWin) {
    const int coins = wallet->GetCurrentBalance();
    board->ShowScoreboard(true, 0);
    // The coins are checked before any frame runs, so the payout happens within the call and does
    // not wait for the panel. The same check after 3 s shows that the animation does not pay a
    // second time.
    EXPECT_EQ(wallet->GetCurrentBalance(), coins + 400);
    EXPECT_EQ(board->scoreboardTitleText->text, "YOU WIN");
    // After a human win the panel is not in place straight away; it has arrived by the time 3 s
    // have passed.
    EXPECT_FALSE(PanelShown());
    host.RunFor(3);
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(wallet->GetCurrentBalance(), coins + 400);
    // The order matters as well as the content: the end of the match is reported before its
    // result.
    EXPECT_EQ(analytics->events, (std::vector<std::string>{"CallbreakMatchEnd", "CallbreakMatchWin"}));
    // The win sound plays twice in total, while each of the two particle systems plays once.
    EXPECT_EQ(AudioLog::Count("game_win"), 2);
    for (ParticleSystem* fx : board->winParticles) EXPECT_EQ(fx->PlayCount(), 1);
    EXPECT_FALSE(board->nextRoundButton->activeSelf());
    EXPECT_TRUE(board->playAgainButton->activeSelf());
    EXPECT_TRUE(board->homeButton->activeSelf());
}

TEST_F(ScoreboardTest, AMatchLostToAComputerSeatShowsAtOnceWithoutCoins) {
    // Replaces the 0 from SetUp before the board is shown, which is why the events below carry the
    // Callbridge prefix.
    Prefs::SetInt("IsCallBreak", 1);
    const int coins = wallet->GetCurrentBalance();
    // Any winner other than seat 0 is a loss for the human; seat 2 stands in for the computer
    // seats here.
    board->ShowScoreboard(true, 2);
    host.RunFor(1);
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(board->scoreboardTitleText->text, "YOU LOSE");
    EXPECT_EQ(AudioLog::Count("game_lose"), 1);
    EXPECT_EQ(wallet->GetCurrentBalance(), coins);
    EXPECT_EQ(analytics->events, (std::vector<std::string>{"CallbridgeMatchEnd", "CallbridgeMatchLose"}));
}

TEST_F(ScoreboardTest, WithoutTheVariantPreferenceTheEndIsNotReported) {
    // A missing key differs from a stored 0: it silences the events, yet the title still announces
    // the win.
    Prefs::DeleteKey("IsCallBreak");
    board->ShowScoreboard(true, 0);
    host.RunFor(3);
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_EQ(board->scoreboardTitleText->text, "YOU WIN");
}

TEST_F(ScoreboardTest, HidingWithoutACallbackStillSlidesOutAndSwitchesTheBackdropOff) {
    board->ShowScoreboard(false, -1);
    host.RunFor(1);
    // A null callback is allowed, and the slide must still run to its end.
    board->HideScoreboard(nullptr);
    host.RunFor(1);
    EXPECT_FALSE(board->background->gameObject()->activeSelf());
    EXPECT_EQ(board->contentHolder->anchoredPosition.y, 1500);
    bool called = false;
    // The board is already hidden at this point. A second hide must still run its callback, or a
    // caller waiting for it would never continue.
    board->HideScoreboard([&] { called = true; });
    host.RunFor(1);
    EXPECT_TRUE(called);
}

}  // namespace

TEST_F(ScoreboardTest, HidingWhileItStillSlidesInLeavesItHiddenAndShowingAgainLeavesItShown) {
    struct Case {
        // Seconds between showing the board and hiding it; 0 hides it before a single frame has
        // run.
        double hideAfter;
        double showAgainAfter;  // negative: not shown again
    };
    // The delays cover a hide at the very start, during the slide and after it. In the case 0.3 /
    // 0.2 the board is hidden at 0.3 s and shown again at 0.5 s, before that hide has finished.
    const std::vector<Case> cases = {{0.0, -1}, {0.1, -1}, {0.3, -1}, {0.6, -1}, {1.0, -1}, {0.3, 0.2}, {1.0, 0.1}};
    for (const auto& c : cases) {
        // Adds the two delays to any failure message, since all cases share the same checks.
        SCOPED_TRACE(std::to_string(c.hideAfter) + " / " + std::to_string(c.showAgainAfter));
        board->ShowScoreboard(false, -1);
        host.RunFor(c.hideAfter);
        int callbacks = 0;
        board->HideScoreboard([&] { ++callbacks; });
        if (c.showAgainAfter >= 0) {
            host.RunFor(c.showAgainAfter);
            board->ShowScoreboard(false, -1);
        }
        // Two seconds let every started slide finish, so a leftover one that overrode the latest
        // request would show up in the final state.
        host.RunFor(2);
        if (c.showAgainAfter >= 0) {
            EXPECT_TRUE(PanelShown());
            // Showing the board again cancels the pending hide together with its callback, so the
            // count stays 0.
            EXPECT_EQ(callbacks, 0);
            // The board is shared by all cases, so it is hidden here to give the next one the same
            // starting state.
            board->HideScoreboard(nullptr);
            host.RunFor(2);
        } else {
            EXPECT_EQ(callbacks, 1);
        }
        EXPECT_FALSE(board->background->gameObject()->activeSelf());
        EXPECT_EQ(board->contentHolder->anchoredPosition.y, 1500);
    }
}
