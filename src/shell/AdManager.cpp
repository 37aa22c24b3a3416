#include "AdManager.h"

#include "platform/Config.h"
#include "platform/Engine.h"
#include "platform/KeptInstance.h"

namespace {
constexpr int MaxReloadsAfterFailure = 5;
}

AdManager::AdManager()
    : BannerAdId(Config::GetString("ad.bannerUnitId")), InterstitialAdId(Config::GetString("ad.interstitialUnitId")) {}

void AdManager::Awake() { KeepSingleInstance(instance(), this); }

void AdManager::Start() {
    if (instance().get() != this) return;  // a duplicate waiting for its destruction
    AdsClient::Current()->Initialize([] {});
    RequestInterstitial();
}

void AdManager::OnDestroy() {
    if (IsShowingInterstitial()) Engine::SetPaused(false);
    if (bannerView) bannerView->Destroy();
    bannerView.reset();
    if (interstitial) interstitial->Destroy();
    interstitial.reset();
}

void AdManager::RequestInterstitial() {
    if (interstitial) {
        // The replaced ad stays on screen if shown, but its events no longer reach us.
        interstitial->OnAdClosed.Unsubscribe(this, &AdManager::HandleOnAdClosed);
        interstitial->OnAdFailedToLoad.Unsubscribe(this, &AdManager::HandleOnFailedToLoad);
    }
    interstitial = AdsClient::Current()->CreateInterstitial(InterstitialAdId);
    interstitial->OnAdClosed.Subscribe(this, &AdManager::HandleOnAdClosed);
    interstitial->OnAdFailedToLoad.Subscribe(this, &AdManager::HandleOnFailedToLoad);
    interstitial->LoadAd();
}

void AdManager::ShowInterstitialAd() {
    if (interstitial && interstitial->IsLoaded()) {
        interstitial->Show();
        // As on a phone, where the ad lies in front of the app: the game waits.
        if (interstitial->IsShowing()) Engine::SetPaused(true);
    } else {
        RequestInterstitial();
    }
}

bool AdManager::IsShowingInterstitial() const { return interstitial && interstitial->IsShowing(); }

bool AdManager::HandleBackKey() {
    if (!IsShowingInterstitial()) return false;
    interstitial->Close();
    return true;
}

void AdManager::HandleOnAdClosed(InterstitialAd*, AdEventArgs) {
    Engine::SetPaused(false);
    RequestInterstitial();
}

// The event passes its arguments by value.
void AdManager::HandleOnFailedToLoad(InterstitialAd*, AdFailedToLoadEventArgs) {  // NOLINT(performance-unnecessary-value-param)
    if (tryCount > MaxReloadsAfterFailure - 1) return;
    ++tryCount;
    RequestInterstitial();
}

void AdManager::RequestBanner() {
    // Only one banner at a time: a table started again replaces the old strip.
    if (bannerView) bannerView->Destroy();
    bannerView = AdsClient::Current()->CreateBanner(BannerAdId);
    bannerView->LoadAd();
}

void AdManager::DestroyBannerAd() {
    if (!bannerView) return;
    bannerView->Destroy();
    bannerView.reset();
}
