// The shell's behaviour a player expects: the game stands still behind a
// full-screen ad, which takes the back key; no match starts before the lobby's
// start-up has answered; RATE NOW only where a store page is configured.
#include "LobbyTestSupport.h"
#include "game/GameManager.h"
#include "presentation/ScoreboardManager.h"
#include "scenes/CallbreakScene.h"
#include "services/HouseAdsClient.h"
#include "shell/DailyBonus.h"
#include "shell/RateUs.h"

namespace {
class ShellFaultsTest : public LobbyTest {
protected:
    void StartWithHouseAds() {
        house = std::make_shared<HouseAdsClient>();
        AdsClient::Install(house);
        RegisterLobbyScene();
        RegisterCallbreakScene();
        BonusAlreadyCollected();
        StartApp();
        host.RunFor(1);  // the interstitial loads
        GameManager::CardsDealtEvent.Subscribe(this, [this](GameManager*) { ++deals; });
    }
    void TearDown() override {
        GameManager::CardsDealtEvent.Unsubscribe(this);
        LobbyTest::TearDown();
    }
    static bool AdShows() { return Engine::FindObject("InterstitialAd") != nullptr; }
    static bool BackPanelShown() {
        GameBackPanel* p = GameBackPanel::instance().get();
        return p && p->background && p->background->gameObject()->activeSelf();
    }
    std::shared_ptr<HouseAdsClient> house;
    int deals = 0;
};

TEST_F(ShellFaultsTest, ANewMatchWaitsBehindTheFullScreenAdWhichTakesTheBackKey) {
    StartWithHouseAds();
    TapNamed("CallBreakButton");
    ASSERT_TRUE(host.RunUntil([this] { return deals == 1; }, 30));
    // Play again mid-match: the ad shows and the new table loads behind it.
    ScoreboardManager::instance()->OnPlayAgainButtonCLick();
    host.Step();
    host.Step();
    ASSERT_TRUE(AdShows());
    EXPECT_TRUE(Engine::IsPaused());
    const double before = Engine::Time();
    host.RunFor(8);  // eight seconds of the player looking at the ad
    EXPECT_EQ(deals, 1) << "the new match dealt behind the ad";
    EXPECT_EQ(Engine::Time(), before);

    // The back key closes the ad, not the quit panel hidden behind it.
    Input::KeyDown(KeyCode::Escape);
    host.Step();
    host.Step();
    EXPECT_FALSE(AdShows());
    EXPECT_FALSE(Engine::IsPaused());
    host.RunFor(1);
    EXPECT_FALSE(BackPanelShown());
    ASSERT_TRUE(host.RunUntil([this] { return deals == 2; }, 30));

    // Without an ad the back key opens the quit panel at any moment, as before.
    Input::KeyDown(KeyCode::Escape);
    host.RunFor(1);
    EXPECT_TRUE(BackPanelShown());
}

TEST_F(ShellFaultsTest, TheLobbysBackKeyClosesTheAdShownOnTheWayBack) {
    StartWithHouseAds();
    TapNamed("CallBridgeButton");
    host.RunFor(1);
    Input::KeyDown(KeyCode::Escape);
    host.RunFor(1);
    Tap(BackPanelControl("BackPanelYes"));  // leave the match: an ad, then the lobby
    ASSERT_TRUE(host.RunUntil([] { return SceneManager::ActiveSceneName() == SceneNames::LobbyScene; }, 5));
    ASSERT_TRUE(AdShows());
    Input::KeyDown(KeyCode::Escape);
    host.Step();
    host.Step();
    EXPECT_FALSE(AdShows());
    host.RunFor(1);
    EXPECT_FALSE(BackPanelShown());
}

TEST_F(ShellFaultsTest, AMatchClickBeforeTheStartUpAnsweredIsIgnoredAndTheBonusStillOffered) {
    SetToday(2026, 12, 23);  // today's bonus not collected yet
    backend->HoldAnswers(true);
    RegisterLobbyScene();
    RegisterTableIfMissing();
    StartApp();
    TapNamed("CallBreakButton");  // within the first frames
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::LobbyScene);
    EXPECT_EQ(Label("CoinText")->text, "2000");
    backend->HoldAnswers(false);
    backend->ReleaseHeldAnswers();
    ASSERT_TRUE(host.RunUntil([] { return DailyBonus::instance() && DailyBonus::instance()->IsShown(); }, 10));
    host.RunFor(1);
    TapNamed("DailyBonusCollect");
    host.RunFor(3);
    EXPECT_EQ(Label("CoinText")->text, "3000");
    TapNamed("CallBreakButton");
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    EXPECT_EQ(CoinSystem::instance()->GetCurrentBalance(), 2900);
    host.RunFor(1);
    EXPECT_EQ(backend->Balance(Device::UniqueIdentifier(), "GD"), 2900);
}

TEST_F(ShellFaultsTest, TheRatePromptOpensOnlyWithAStorePageAndSaysSoWhenItCannotOpenIt) {
    struct Case {
        std::string url;
        bool opens;
        bool done;
    };
    for (const Case& c : {Case{"", false, false}, Case{"https://example.org/callbreak", true, true},
                          Case{"not a web address", true, false}}) {
        SCOPED_TRACE(c.url);
        TearDown();  // a fresh install for each case
        SetUp();
        Prefs::DeleteAll();
        Config::Set("store.pageUrl", c.url);
        Prefs::SetInt("CoinKey", 5000);
        RegisterLobbyScene();
        RegisterTableIfMissing();
        BonusAlreadyCollected();
        StartApp();
        host.RunFor(1);
        SceneObject* yes = Engine::FindObject("RateUsYes");
        ASSERT_NE(yes, nullptr);
        EXPECT_EQ(Engine::FindObject("RateUsPanel")->activeSelf(), c.opens);
        if (!c.opens) continue;
        EXPECT_TRUE(yes->activeInHierarchy());
        yes->GetComponent<Button>()->Click();
        EXPECT_EQ(Prefs::GetInt("RateUsDoneKey"), c.done ? 1 : 0);
        if (!c.done) {
            EXPECT_EQ(Label("RateUsText")->text, RateUs::OpenFailedLine);
        }
    }
}
}  // namespace
