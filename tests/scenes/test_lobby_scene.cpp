/*
 * Plays the lobby through the fixture's back-end, ads, analytics and notification objects and
 * checks labels, stored preferences, balances and the active scene. Tests seed preferences or the
 * back-end first, start the app, then advance the host so that answers and animations can take
 * effect before the results are read. The coin balance is the thread through many of them: it
 * starts locally, is reconciled with the back-end and pays the match fee. Sound clicks are counted
 * to show which taps were accepted.
 */
#include "LobbyTestSupport.h"
#include "shell/LobbyUiManager.h"
#include "shell/DailyBonus.h"
#include "shell/MatchJournal.h"

namespace {
TEST_F(LobbyTest, TheLobbyShowsTheBalanceAndRemovesABannerLeftFromTheTable) {
    // 1234 differs from the 2000 that an unseeded balance shows in the next test, so the label
    // cannot pass by showing the starting amount.
    Prefs::SetInt("CoinKey", 1234);
    BuildAppServices({"embedded", false, false});
    AdManager::instance()->RequestBanner();
    StartApp();
    EXPECT_EQ(Label("CoinText")->text, "1234");
    // A size of exactly one also shows that the lobby asked for no banner of its own; the
    // assertion stops the test before the index below could run past the end.
    ASSERT_EQ(ads->banners.size(), 1u);
    EXPECT_TRUE(ads->banners[0]->destroyed);
}

TEST_F(LobbyTest, TheCoinTextFollowsTheReconciledBalance) {
    backend->SetBalance(Device::UniqueIdentifier(), "GD", 5000);
    StartApp();
    // Read before Settle: the local balance is on screen at once, and the back-end's 5000 replaces
    // it only after its answer.
    EXPECT_EQ(Label("CoinText")->text, "2000");
    Settle(1);
    EXPECT_EQ(Label("CoinText")->text, "5000");
}

TEST_F(LobbyTest, AReconciliationAnsweredAtTheTableReachesTheNextLobbyOnly) {
    backend->SetBalance(Device::UniqueIdentifier(), "GD", 5000);
    // Holding starts before the app does, so that the reconciliation begun at startup is still
    // unanswered when the scene changes.
    backend->HoldAnswers(true);
    StartApp();
    // A back-end that stays silent locks the match buttons only for a while.
    host.RunFor(LobbyUiManager::StartupWaitLimit + 0.5);
    TapNamed("CallBreakButton");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    backend->HoldAnswers(false);
    // Answers are let go in rounds with a frame after each, because handling one answer may lead
    // to another request; the loop ends when none is held.
    while (backend->HeldAnswerCount() > 0) {
        backend->ReleaseHeldAnswers();
        host.Step();
    }
    Settle(1);
    // The fee, taken before the answer, reached the back-end before the balances were compared.
    EXPECT_EQ(CoinSystem::instance()->GetCurrentBalance(), 4900);
    // Both sides end at 5000 - 100 = 4900. A fee lost in the reconciliation would leave 5000, and
    // a winning local balance would leave 1900.
    EXPECT_EQ(backend->Balance(Device::UniqueIdentifier()), 4900);
    SceneManager::LoadSceneNow(SceneNames::LobbyScene);
    host.Step();
    EXPECT_EQ(Label("CoinText")->text, "4900");
    EXPECT_FALSE(DailyBonus::instance()->IsShown());  // the player data came while no panel was live
}

TEST_F(LobbyTest, AMatchTapWhileTheBackEndIsSlowIsTakenWithASignAndStartsOnceItAnswers) {
    BonusAlreadyCollected();
    backend->HoldAnswers(true);
    StartApp();
    EXPECT_EQ(Label("CallBreakFee")->text, LobbyUiManager::GettingReadyLine);
    // Later counts are compared with this baseline, so sounds played during startup do not matter.
    const int clicks = AudioLog::Count("button_click");
    TapNamed("CallBridgeButton");
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::LobbyScene);
    EXPECT_EQ(AudioLog::Count("button_click"), clicks + 1);  // heard at once
    EXPECT_EQ(Label("CallBridgeFee")->text, LobbyUiManager::StartsSoonLine);
    EXPECT_EQ(Label("CallBreakFee")->text, LobbyUiManager::GettingReadyLine);
    backend->HoldAnswers(false);
    while (backend->HeldAnswerCount() > 0) {
        backend->ReleaseHeldAnswers();
        host.Step();
    }
    // One more frame after the last answer gives the lobby the chance to act on the remembered
    // tap.
    host.Step();
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    // 1 is what the CallBridge button stores and 0 what the CallBreak button stores, as the cases
    // of the next test show.
    EXPECT_EQ(Prefs::GetInt("IsCallBreak"), 1);
    // The delayed start adds no second click; the tap was already heard when it was made.
    EXPECT_EQ(AudioLog::Count("button_click"), clicks + 1);
}

TEST_F(LobbyTest, AMatchButtonStoresTheVariantTakesTheFeeAndLoadsTheTable) {
    struct Case {
        const char* button;
        int balance;
        int variant;
        const char* event;
    };
    // The second case cannot cover the fee of 100: the match starts all the same and the balance
    // goes to 40 - 100 = -60.
    const Case cases[] = {{"CallBridgeButton", 2000, 1, "CallbridgeMatchStart"},
                          {"CallBreakButton", 40, 0, "CallbreakMatchStart"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        FreshInstall();
        analytics->events.clear();
        Prefs::SetInt("CoinKey", c.balance);
        BonusAlreadyCollected();  // no bonus panel in the way
        StartApp();
        // The dependency check is answered before the tap, and the event list was emptied before
        // the start, so the list must hold exactly the one match event.
        analytics->CompleteCheck(DependencyStatus::Available);
        const int clicks = AudioLog::Count("button_click");
        TapNamed(c.button);
        // The default of -1 tells a missing key from the 0 that the CallBreak case stores.
        EXPECT_EQ(Prefs::GetInt("IsCallBreak", -1), c.variant);
        EXPECT_EQ(CoinSystem::instance()->GetCurrentBalance(), c.balance - 100);
        EXPECT_EQ(Prefs::GetInt("CoinKey"), c.balance - 100);
        EXPECT_EQ(analytics->events, std::vector<std::string>{c.event});
        EXPECT_EQ(AudioLog::Count("button_click"), clicks + 1);
        EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    }
}

TEST_F(LobbyTest, TheBackKeyInTheLobbyAsksToQuitAndYesQuits) {
    BonusAlreadyCollected();  // an open bonus panel would take the back key
    StartApp();
    Settle(1);
    Text* title = GameBackPanel::instance()->titleText;
    // Overwriting the title proves that the back key sets it on opening, rather than the text
    // being left from setup.
    title->text = "something else";
    Input::KeyDown(KeyCode::Escape);
    host.Step();
    EXPECT_EQ(title->text, "Quit the game?");
    host.RunFor(1);
    // The title is right after one frame, but the dimming and the slide are read only after a
    // second, when they have reached their end values.
    EXPECT_FLOAT_EQ(GameBackPanel::instance()->background->alpha, 0.65f);
    EXPECT_FLOAT_EQ(GameBackPanel::instance()->contentHolder->anchoredPosition.y, 0);
    Tap(BackPanelControl("BackPanelYes"));
    EXPECT_TRUE(Engine::IsQuitRequested());
}

TEST_F(LobbyTest, NoClosesTheBackPanelOffTheTopOfTheScreen) {
    BonusAlreadyCollected();
    StartApp();
    Input::KeyDown(KeyCode::Escape);
    host.RunFor(1);
    Tap(BackPanelControl("BackPanelNo"));
    host.RunFor(1);
    EXPECT_FALSE(GameBackPanel::instance()->background->gameObject()->activeSelf());
    // 2000 is the resting place above the screen; the open panel sits at 0.
    EXPECT_FLOAT_EQ(GameBackPanel::instance()->contentHolder->anchoredPosition.y, 2000);
    EXPECT_FALSE(Engine::IsQuitRequested());
    TapNamed("CallBreakButton");  // the lobby takes touches again
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
}

TEST_F(LobbyTest, YesAtTheTableAsksForTheInterstitialAndReturnsToTheLobby) {
    BonusAlreadyCollected();
    StartApp();
    TapNamed("CallBreakButton");
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    // Kept before the panel opens, to show that the table does not switch to the lobby's quit
    // question.
    const std::string tableTitle = GameBackPanel::instance()->titleText->text;
    Input::KeyDown(KeyCode::Escape);
    host.RunFor(1);
    EXPECT_EQ(GameBackPanel::instance()->titleText->text, tableTitle);  // the table keeps its own title
    // The load is completed before YES is tapped, so that an ad is ready when the table asks for
    // it.
    ads->Latest()->FinishLoad(true);
    Tap(BackPanelControl("BackPanelYes"));
    EXPECT_EQ(ads->TotalShows(), 1);
    EXPECT_FALSE(Engine::IsQuitRequested());
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::LobbyScene);
    EXPECT_EQ(CoinSystem::instance()->GetCurrentBalance(), 1900);  // no refund
}

TEST_F(LobbyTest, TheSettingsButtonOpensThePanelAndTheToggleSwitchesSound) {
    BonusAlreadyCollected();
    StartApp();
    TapNamed("SettingsButton");
    host.RunFor(1);
    TapNamed("SoundToggle");
    EXPECT_EQ(Prefs::GetInt("SoundKey"), 0);
    EXPECT_FALSE(AudioManager::instance()->playSound);
    TapNamed("SettingsClose");
    host.RunFor(1);
    TapNamed("CallBridgeButton");
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    EXPECT_EQ(AudioLog::Count("button_click"), 1);  // only the opening click, before sound went off
}

// Landscape and portrait, with and without the offer to resume a match.
TEST_F(LobbyTest, TheLayoutFitsEveryScreenFrom800x480To2560x1440) {
    backend->serverUrl = "http://127.0.0.1:9";  // a server back-end: PLAY ONLINE shows
    StartApp();
    host.Step();
    ASSERT_TRUE(Engine::FindObject("PlayOnlineButton")->activeSelf());
    SceneObject* resume = Engine::FindObject("ResumeOffer");
    for (bool offered : {false, true}) {
        resume->SetActive(offered);
        std::vector<std::string> controls = {"CallBreakButton", "CallBridgeButton", "SettingsButton", "CoinBadge",
                                             "PlayOnlineButton", "DailyDealButton", "CallBreakFee", "CallBridgeFee"};
        if (offered) controls.insert(controls.end(), {"ResumeMatchButton", "ResumeMatchDetail"});
        for (auto [w, h] : std::vector<std::pair<int, int>>{
                 {800, 480}, {1280, 720}, {1920, 1080}, {2560, 1440}, {1024, 768}, {720, 1280}, {1170, 2532}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (offered ? " with the resume offer" : ""));
            Screen::width = w;
            Screen::height = h;
            host.Step();  // the portrait placement follows the window's shape
            std::vector<UiRect> rects;
            for (const auto& name : controls) {
                const UiRect r = Engine::FindObject(name)->GetComponent<RectTransform>()->ScreenRect();
                // Stored before the skip below, so that rects keeps the same indices as controls.
                // The detail line skips only the screen bounds and still takes part in the overlap
                // check.
                rects.push_back(r);
                if (name == "ResumeMatchDetail") continue;  // a short line centred in a wide box
                EXPECT_GE(r.x, 0) << name;
                EXPECT_GE(r.y, 0) << name;
                EXPECT_LE(r.x + r.w, static_cast<float>(w)) << name;
                EXPECT_LE(r.y + r.h, static_cast<float>(h)) << name;
            }
            for (size_t i = 0; i < rects.size(); ++i)
                for (size_t j = i + 1; j < rects.size(); ++j) {
                    // Two boxes are apart when one ends before the other begins on either axis.
                    // Shared edges pass: a box from 0 to 100 and one starting at 100 do not
                    // overlap.
                    const bool apart = rects[i].x + rects[i].w <= rects[j].x || rects[j].x + rects[j].w <= rects[i].x ||
                                       rects[i].y + rects[i].h <= rects[j].y || rects[j].y + rects[j].h <= rects[i].y;
                    EXPECT_TRUE(apart) << controls[i] << " overlaps " << controls[j];
                }
        }
    }
}

TEST_F(LobbyTest, TheLobbySchedulesItsThreeReminders) {
    StartApp();
    EXPECT_EQ(notifications->sendCount, 3);
    EXPECT_EQ(notifications->cancelScheduledCount, 1);
    EXPECT_EQ(notifications->channels.size(), 1u);
    SceneManager::LoadSceneNow(SceneNames::LobbyScene);  // returning does not reschedule
    host.RunFor(1);
    // A second round of scheduling would have raised the count to 6.
    EXPECT_EQ(notifications->sendCount, 3);
}
}  // namespace

namespace {
TEST_F(LobbyTest, BuildingTheServicesTwiceKeepsTheLoggedInAccount) {
    AppServiceOptions options;
    options.openData = false;  // the real clients, the back-end in the test's data folder
    BuildAppServices(options);
    Settle(1);
    BackendClient* client = BackendClient::Current();
    ASSERT_TRUE(client->IsClientLoggedIn());
    BuildAppServices(options);
    Settle(1);
    // The same pointer shows that the second build kept the client, instead of making a new one
    // that logged in again.
    EXPECT_EQ(BackendClient::Current(), client);
    EXPECT_TRUE(BackendClient::Current()->IsClientLoggedIn());
}
}  // namespace
