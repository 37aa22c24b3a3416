#pragma once
#include <memory>
#include <string>

#include "AdsClient.h"

class SceneObject;
class Transform;

// House ads that need no network: the banner is a strip at the top of the
// overlay canvas, the interstitial a full-screen panel with a close control.
// Loads complete after loadDelay seconds of engine time, or fail on demand.
class HouseAdsClient : public AdsClient {
public:
    HouseAdsClient();
    void Initialize(std::function<void()> onComplete) override;
    std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId) override;
    std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) override;

    // The kept root canvas the ads draw on; made on first use when none is set.
    void SetOverlay(SceneObject* canvasRoot);
    Transform* Overlay();
    // Seconds from LoadAd to the outcome (0.25 by default).
    // The next count loads (banners and interstitials) fail; -1 fails every load.
    void FailLoads(int count);

    // Shared with the ads it made, which may outlive the client.
    struct State;

private:
    std::shared_ptr<State> state;
};
