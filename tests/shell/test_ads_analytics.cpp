/*
 * Drives AdManager and AnalyticManager against the fixture's fake ad and analytics clients, which
 * count requests and let a test fire the answers itself. An ad test starts the manager, then
 * finishes a load or closes an ad through ads->Latest() and reads how many interstitials have been
 * requested. The analytics tests complete the dependency check by hand and compare the events that
 * reached the client.
 */
#include "ShellFixture.h"
#include "shell/EventNames.h"

namespace {
class AdManagerTest : public ShellTest {
protected:
    // Steps one frame after creation because the first interstitial is requested during start-up,
    // and the tests use ads->Latest() right away.
    AdManager* StartAds() {
        auto* manager = Make<AdManager>("AdManager");
        host.Step();
        return manager;
    }
};

TEST_F(AdManagerTest, StartingInitialisesTheClientAndLoadsAnInterstitial) {
    // Set before StartAds(), since the first request is made there and must already carry this id.
    Config::Set("ad.interstitialUnitId", "unit-from-config");
    StartAds();
    EXPECT_EQ(ads->initializeCount, 1);
    ASSERT_EQ(ads->interstitials.size(), 1u);
    EXPECT_EQ(ads->Latest()->id, "unit-from-config");
    EXPECT_EQ(ads->Latest()->loads, 1);
}

TEST_F(AdManagerTest, TheFirstFiveFailedLoadsReloadAndTheSixthDoesNot) {
    AdManager* manager = StartAds();
    for (int failure = 1; failure <= 6; ++failure) {
        ads->Latest()->FinishLoad(false);
        // The first request plus one reload per failure, up to five: failure 1 gives 2, failure 5
        // gives 6, and failure 6 still gives 6.
        const size_t expected = static_cast<size_t>(std::min(failure, 5) + 1);
        EXPECT_EQ(ads->interstitials.size(), expected) << "after failure " << failure;
    }
    EXPECT_EQ(manager->TryCount(), 5);
    // Ten seconds pass to prove that no delayed reload follows the sixth failure.
    host.RunFor(10);
    EXPECT_EQ(ads->interstitials.size(), 6u);

    manager->ShowInterstitialAd();  // nothing loaded: a new load, and nothing shown
    EXPECT_EQ(ads->interstitials.size(), 7u);
    EXPECT_EQ(ads->TotalShows(), 0);
    ads->Latest()->FinishLoad(false);  // the allowance is spent for this run
    EXPECT_EQ(ads->interstitials.size(), 7u);
}

TEST_F(AdManagerTest, ALoadedInterstitialIsShownAndItsCloseLoadsTheNext) {
    AdManager* manager = StartAds();
    ads->Latest()->FinishLoad(true);
    manager->ShowInterstitialAd();
    EXPECT_EQ(ads->TotalShows(), 1);
    // Showing requests nothing by itself; the next load waits for the close.
    EXPECT_EQ(ads->interstitials.size(), 1u);
    ads->Latest()->Close();
    ASSERT_EQ(ads->interstitials.size(), 2u);
    EXPECT_EQ(ads->Latest()->loads, 1);
}

TEST_F(AdManagerTest, EventsOfAReplacedInterstitialNoLongerReachTheManager) {
    AdManager* manager = StartAds();
    // Keeps hold of the old ad, because Latest() moves on to the replacement.
    auto first = ads->interstitials.front();
    manager->ShowInterstitialAd();  // not loaded: replaced by a new request
    ASSERT_EQ(ads->interstitials.size(), 2u);
    // Had this failure still been heard, it would have raised TryCount() to 1 and requested a
    // third ad, and the close would have requested one too.
    first->FinishLoad(false);
    first->Close();
    EXPECT_EQ(ads->interstitials.size(), 2u);
    EXPECT_EQ(manager->TryCount(), 0);
}

TEST_F(AdManagerTest, TheLobbyRemovesTheBannerAndANewTableRequestsAnother) {
    Config::Set("ad.bannerUnitId", "banner-unit");
    AdManager* manager = StartAds();
    // Must be harmless with no banner, as the lobby can be reached before a table was started.
    manager->DestroyBannerAd();  // nothing to remove yet
    manager->RequestBanner();
    ASSERT_EQ(ads->banners.size(), 1u);
    EXPECT_EQ(ads->banners[0]->id, "banner-unit");
    EXPECT_EQ(ads->banners[0]->loads, 1);
    manager->RequestBanner();  // a table started again replaces the strip
    ASSERT_EQ(ads->banners.size(), 2u);
    EXPECT_TRUE(ads->banners[0]->destroyed);
    manager->DestroyBannerAd();
    EXPECT_TRUE(ads->banners[1]->destroyed);
    EXPECT_FALSE(manager->HasBanner());
}

TEST_F(AdManagerTest, ADuplicateManagerLoadsNothing) {
    AdManager* first = StartAds();
    Make<AdManager>("Copy");
    host.Step();
    EXPECT_EQ(AdManager::instance().get(), first);
    EXPECT_EQ(ads->initializeCount, 1);
    EXPECT_EQ(ads->interstitials.size(), 1u);
}

class AnalyticManagerTest : public ShellTest {};

TEST_F(AnalyticManagerTest, EventsBeforeReadinessAreDroppedAndLaterOnesSent) {
    LogCapture log;
    auto* manager = Make<AnalyticManager>("AnalyticManager");
    host.Step();
    EXPECT_EQ(analytics->checkCount, 1);
    // Sent while the check is still pending. It is dropped, not queued, so the list compared at
    // the end starts with the match end.
    manager->LogEvent(EventNames::CallbreakMatchStart);
    analytics->CompleteCheck(DependencyStatus::Available);  // from the client's own thread
    EXPECT_TRUE(manager->IsReady());
    EXPECT_TRUE(log.Contains("Firebase Ready"));
    manager->LogEvent(EventNames::CallbridgeMatchEnd);
    manager->LogEvent(EventNames::CallbridgeMatchWin);
    EXPECT_EQ(analytics->events, (std::vector<std::string>{"CallbridgeMatchEnd", "CallbridgeMatchWin"}));
}

TEST_F(AnalyticManagerTest, AnUnavailableClientDropsEveryEventOfTheRun) {
    auto* manager = Make<AnalyticManager>("AnalyticManager");
    host.Step();
    analytics->CompleteCheck(DependencyStatus::UnavailableOther);
    // The check has finished here, so it is the status that drops the event, not a pending answer.
    manager->LogEvent(EventNames::CallbreakMatchLose);
    EXPECT_FALSE(manager->IsReady());
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(AnalyticManagerTest, ACheckThatCompletesAfterTheManagerIsGoneIsHarmless) {
    Make<AnalyticManager>("AnalyticManager");
    host.Step();
    // Removes the manager while its check is still unanswered; the late answer must neither touch
    // it nor bring an instance back.
    Restart();
    analytics->CompleteCheck(DependencyStatus::Available);
    EXPECT_FALSE(AnalyticManager::instance());
}
}  // namespace
