/*
 * Drives the house ads client through a headless host: a test asks the client for an ad, calls
 * LoadAd() and then runs host time, because loading finishes after a delay and reports through
 * events. Shown ads are real scene objects, so the tests find them by name, check their place on
 * the screen and close them with synthetic taps. Failures and destruction in mid-load are covered
 * as well.
 */
#include <gtest/gtest.h>

#include "platform/Engine.h"
#include "platform/EngineFixture.h"
#include "platform/HeadlessHost.h"
#include "platform/Input.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "services/HouseAdsClient.h"

namespace {
class HouseAdsTest : public FreshWorldTest {
protected:
    // Taps the centre of a UI element through synthetic input.
    void Tap(const Component* element) {
        const Vec2 at = UiSystem::ScreenCenter(element);
        // Press and release each get a step of their own, so the UI sees them in separate frames,
        // as with a real tap.
        Input::PointerDown(at);
        host.Step();
        Input::PointerUp(at);
        host.Step();
    }
    HeadlessHost host;
    HouseAdsClient client;
};

TEST_F(HouseAdsTest, AnInterstitialLoadsAfterTheDelayAndItsCloseControlRaisesClosed) {
    auto ad = client.CreateInterstitial("house-interstitial");
    int closed = 0;
    ad->OnAdClosed.Subscribe(this, [&](InterstitialAd*, AdEventArgs) { ++closed; });
    ad->LoadAd();
    EXPECT_FALSE(ad->IsLoaded());
    host.RunFor(0.3);
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    host.Step();
    SceneObject* panel = Engine::FindObject("InterstitialAd");
    ASSERT_NE(panel, nullptr);
    // The parent carries the ad over a scene change, so loading another scene does not take the ad
    // away.
    EXPECT_TRUE(panel->transform()->parent()->gameObject()->IsKeptAcrossScenes());
    EXPECT_TRUE(UiSystem::IsPointerOverUi({10, 10}));  // the whole screen belongs to the ad
    Button* close = Engine::FindObject("InterstitialClose")->GetComponent<Button>();
    Tap(close);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Engine::FindObject("InterstitialAd"), nullptr);
    // A shown ad is used up: it has to be loaded again before the next Show().
    EXPECT_FALSE(ad->IsLoaded());
}

TEST_F(HouseAdsTest, LoadsFailOnDemandThroughTheFailedEvent) {
    client.FailLoads(2);
    std::vector<std::string> failures;
    for (int i = 0; i < 3; ++i) {
        auto ad = client.CreateInterstitial("unit");
        ad->OnAdFailedToLoad.Subscribe(this, [&](InterstitialAd*, AdFailedToLoadEventArgs e) { failures.push_back(e.message); });
        ad->LoadAd();
        host.RunFor(0.5);
        // The two ordered failures go to loads 0 and 1, so the third ad is the one that loads.
        EXPECT_EQ(ad->IsLoaded(), i == 2);
    }
    EXPECT_EQ(failures.size(), 2u);
}

TEST_F(HouseAdsTest, AHandlerMayDropTheLastReferenceToTheAdThatRaisedIt) {
    client.FailLoads(1);
    std::shared_ptr<InterstitialAd> ad = client.CreateInterstitial("unit");
    // The handler drops the test's own reference while the event is still being raised, so the ad
    // has to outlive that call by other means.
    ad->OnAdFailedToLoad.Subscribe(this, [&](InterstitialAd*, AdFailedToLoadEventArgs) { ad.reset(); });
    ad->LoadAd();
    host.RunFor(0.5);
    EXPECT_EQ(ad, nullptr);
}

TEST_F(HouseAdsTest, TheBannerIsAStripAtTheTopUntilDestroyed) {
    auto banner = client.CreateBanner("house-banner");
    banner->LoadAd();
    host.RunFor(0.5);
    ASSERT_TRUE(banner->IsLoaded());
    SceneObject* strip = Engine::FindObject("BannerAd");
    ASSERT_NE(strip, nullptr);
    const UiRect r = strip->GetComponent<RectTransform>()->ScreenRect();
    EXPECT_NEAR(r.y, 0, 0.5);
    EXPECT_NEAR(r.x + r.w / 2, Screen::width / 2.0f, 0.5);
    banner->Destroy();
    host.Step();
    EXPECT_EQ(Engine::FindObject("BannerAd"), nullptr);
    EXPECT_FALSE(banner->IsLoaded());
}

TEST_F(HouseAdsTest, AnAdDestroyedWhileLoadingNeverAppears) {
    auto banner = client.CreateBanner("b");
    auto ad = client.CreateInterstitial("i");
    banner->LoadAd();
    ad->LoadAd();
    // Both ads go before any host time has passed, so their loads are still pending; the full
    // second then gives a leftover load time to show itself.
    banner->Destroy();
    ad->Destroy();
    host.RunFor(1);
    EXPECT_EQ(Engine::FindObject("BannerAd"), nullptr);
    EXPECT_FALSE(ad->IsLoaded());
    ad->Show();
    EXPECT_EQ(Engine::FindObject("InterstitialAd"), nullptr);
}
}  // namespace
