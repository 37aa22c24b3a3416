/*
 * Stands in for an ad service under a test's control: created ads are kept in lists, and the test
 * decides when an interstitial loads, fails or closes.
 */
#include "FakeAdsClient.h"

#include "platform/MainThread.h"

// Counts each call, even with nothing loaded; a loaded ad is used up by one show.
void FakeAdsClient::FakeInterstitial::Show() {
    ++shows;
    if (IsLoaded()) loaded = false;
}

void FakeAdsClient::FakeInterstitial::FinishLoad(bool success, const std::string& message) {
    auto self = shared_from_this();  // a handler may drop the last owner
    if (destroyed) return;
    if (success)
        loaded = true;
    else
        OnAdFailedToLoad.Raise(this, {message});
}

void FakeAdsClient::FakeInterstitial::Close() {
    auto self = shared_from_this();
    OnAdClosed.Raise(this, {});
}

void FakeAdsClient::Initialize(std::function<void()> onComplete) {
    ++initializeCount;
    // Posted rather than called here, so onComplete doesn't run inside Initialize.
    if (onComplete) MainThread::Post(std::move(onComplete));
}

std::shared_ptr<BannerView> FakeAdsClient::CreateBanner(const std::string& adUnitId) {
    banners.push_back(std::make_shared<FakeBanner>(adUnitId));
    return banners.back();
}

std::shared_ptr<InterstitialAd> FakeAdsClient::CreateInterstitial(const std::string& adUnitId) {
    interstitials.push_back(std::make_shared<FakeInterstitial>(adUnitId));
    return interstitials.back();
}

int FakeAdsClient::TotalShows() const {
    int n = 0;
    // Sums over the interstitials created so far; banners don't count.
    for (const auto& ad : interstitials) n += ad->shows;
    return n;
}
