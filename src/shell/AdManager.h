#pragma once
#include <memory>
#include <string>

#include "platform/AppContext.h"
#include "platform/Component.h"
#include "services/AdsClient.h"

// Banner at the top of the table, interstitials between scenes, through the
// installed advertising client. One live instance per run.
class AdManager : public Component {
public:
    static Ref<AdManager>& instance() { return AppContext::Current().Part<Ref<AdManager>>(); }

    // Reads the two ad unit identifiers from the configuration.
    AdManager();
    void Awake() override;
    // Initialises the client and starts loading an interstitial (surviving instance only).
    void Start() override;
    void OnDestroy() override;

    void RequestBanner();
    void DestroyBannerAd();
    // Shows the interstitial if loaded, else starts a new load.
    void ShowInterstitialAd();
    // True while a full-screen ad covers the app; the game stands paused meanwhile.
    bool IsShowingInterstitial() const;
    // The back key while a full-screen ad shows closes the ad (true); false
    // when no ad shows and the key is the scene's.
    bool HandleBackKey();
    void HandleOnAdClosed(InterstitialAd* sender, AdEventArgs args);
    void HandleOnFailedToLoad(InterstitialAd* sender, AdFailedToLoadEventArgs args);

    int TryCount() const { return tryCount; }
    bool HasBanner() const { return bannerView != nullptr; }

private:
    void RequestInterstitial();
    std::shared_ptr<BannerView> bannerView;
    std::string BannerAdId;
    std::shared_ptr<InterstitialAd> interstitial;
    std::string InterstitialAdId;
    int tryCount = 0;
};
