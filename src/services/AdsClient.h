#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/Event.h"

class SceneObject;

// Arguments of an ad's closed event.
struct AdEventArgs {};

// Arguments of an ad's failed-to-load event.
struct AdFailedToLoadEventArgs {
    std::string message;
};

// A banner view at the top of the screen; it shows once its load completes.
class BannerView {
public:
    virtual ~BannerView() = default;
    // Starts loading; a loaded banner is shown.
    virtual void LoadAd() = 0;
    // Removes the banner from the screen for good.
    virtual void Destroy() = 0;
    virtual bool IsLoaded() const = 0;
    virtual const std::string& AdUnitId() const = 0;
};

// A full-screen ad: load it, then show it; closing it raises OnAdClosed.
class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;
    // Starts loading; the outcome is IsLoaded() or OnAdFailedToLoad, later, on the main thread.
    virtual void LoadAd() = 0;
    virtual bool IsLoaded() const = 0;
    // Shows a loaded ad; does nothing otherwise.
    virtual void Show() = 0;
    // True while the ad covers the screen.
    virtual bool IsShowing() const { return false; }
    // Closes a shown ad as its close control does (raising OnAdClosed); the
    // device's back key does this while the ad covers the app.
    virtual void Close() {}
    // Forgets the ad and removes it from the screen, raising nothing.
    virtual void Destroy() = 0;
    virtual const std::string& AdUnitId() const = 0;

    Event<InterstitialAd*, AdEventArgs> OnAdClosed;
    Event<InterstitialAd*, AdFailedToLoadEventArgs> OnAdFailedToLoad;
};

// The advertising client the app uses: house ads by default.
class AdsClient {
public:
    virtual ~AdsClient() = default;
    // Prepares the client; onComplete runs on the main thread when it is ready.
    virtual void Initialize(std::function<void()> onComplete) = 0;
    virtual std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId) = 0;
    virtual std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) = 0;

    // The installed client (a house-ads client until one is installed).
    static AdsClient* Current();
    // Null installs a fresh house-ads client.
    static void Install(std::shared_ptr<AdsClient> client);
};
