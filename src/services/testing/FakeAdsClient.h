#pragma once
#include <memory>
#include <string>
#include <vector>

#include "services/AdsClient.h"

// Test double of the advertising client: counts what it is asked, and lets the
// test finish loads (successfully or not) and close shown ads when it chooses.
class FakeAdsClient : public AdsClient {
public:
    class FakeInterstitial : public InterstitialAd, public std::enable_shared_from_this<FakeInterstitial> {
    public:
        explicit FakeInterstitial(std::string id) : id(std::move(id)) {}
        void LoadAd() override { ++loads; }
        bool IsLoaded() const override { return loaded && !destroyed; }
        void Show() override;
        void Destroy() override { destroyed = true; }
        const std::string& AdUnitId() const override { return id; }
        // Test side: finish the pending load, or close the shown ad.
        void FinishLoad(bool success, const std::string& message = "No fill");
        void Close() override;

        std::string id;
        int loads = 0;
        int shows = 0;
        bool loaded = false;
        bool destroyed = false;
    };
    class FakeBanner : public BannerView {
    public:
        explicit FakeBanner(std::string id) : id(std::move(id)) {}
        void LoadAd() override { ++loads; }
        void Destroy() override { destroyed = true; }
        bool IsLoaded() const override { return loads > 0 && !destroyed; }
        const std::string& AdUnitId() const override { return id; }
        std::string id;
        int loads = 0;
        bool destroyed = false;
    };

    void Initialize(std::function<void()> onComplete) override;
    std::shared_ptr<BannerView> CreateBanner(const std::string& adUnitId) override;
    std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) override;

    int initializeCount = 0;
    std::vector<std::shared_ptr<FakeInterstitial>> interstitials;
    std::vector<std::shared_ptr<FakeBanner>> banners;
    // The newest interstitial, or null.
    FakeInterstitial* Latest() const { return interstitials.empty() ? nullptr : interstitials.back().get(); }
    int TotalShows() const;
};
