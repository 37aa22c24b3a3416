#pragma once
#include <memory>
#include <string>

#include "AdsClient.h"
#include "platform/Object.h"

class SceneObject;
class Transform;

// House ads that need no network: the banner is a strip at the top of the
// overlay canvas, the interstitial a full-screen panel with a close control.
// Loads complete after loadDelay seconds of engine time, or fail on demand.
class HouseAdsClient : public AdsClient {
public:
    void Initialize(std::function<void()> onComplete) override;
    std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId) override;
    std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) override;

    // The kept root canvas the ads draw on; made on first use when none is set.
    void SetOverlay(SceneObject* canvasRoot);
    Transform* Overlay();

    // Seconds from LoadAd to the outcome.
    double loadDelay = 0.25;
    // The next count loads (banners and interstitials) fail; -1 fails every load.
    void FailLoads(int count) { failingLoads = count; }
    // True when a load starting now fails (and counts it).
    bool TakeFailure();

private:
    Ref<SceneObject> overlay;
    int failingLoads = 0;
};
