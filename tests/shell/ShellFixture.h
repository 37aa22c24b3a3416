#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/AppContext.h"
#include "platform/Audio.h"
#include "platform/Config.h"
#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/EngineFixture.h"
#include "platform/HeadlessHost.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/ScratchFolder.h"
#include "services/AdsClient.h"
#include "services/AnalyticsClient.h"
#include "services/BackendClient.h"
#include "services/NotificationService.h"
#include "services/testing/FakeAdsClient.h"
#include "services/testing/FakeAnalyticsClient.h"
#include "services/testing/FakeBackendClient.h"
#include "services/testing/FakeNotificationService.h"
#include "shell/AdManager.h"
#include "shell/AnalyticManager.h"
#include "shell/AudioManager.h"
#include "shell/BackendAccount.h"
#include "shell/BackendCoinSync.h"
#include "shell/CoinSystem.h"
#include "shell/NotificationManager.h"
#include "shell/SceneLoader.h"
#include "shell/UiAudioClips.h"

// A clean world with the shell's statics reset, a data folder of its own and
// doubles of every outside service installed.
class ShellTest : public FreshWorldTest {
protected:
    void SetUp() override {
        FreshWorldTest::SetUp();
        DataDir::Set(folder.path);
        Prefs::Open(folder / "prefs.json");
        Device::SetLaunchBrowser(false);
        backend = std::make_shared<FakeBackendClient>();
        ads = std::make_shared<FakeAdsClient>();
        analytics = std::make_shared<FakeAnalyticsClient>();
        notifications = std::make_shared<FakeNotificationService>();
        InstallDoubles();
    }
    // A reset world starts from the default services: put the doubles back.
    void InstallDoubles() {
        BackendClient::Install(backend);
        AdsClient::Install(ads);
        AnalyticsClient::Install(analytics);
        NotificationService::Install(notifications);
    }
    void TearDown() override {
        FreshWorldTest::TearDown();
        Prefs::Close();
        Device::Reset();
        DataDir::Reset();
    }
    // A new run of the app on the same data folder and back-end: a clean world,
    // the preference file read again.
    void Restart() {
        Engine::Reset();
        AppContext::InstallFresh();
        if (today) Device::SetNowForTests(today);  // the device's clock survives the restart
        InstallDoubles();
        DataDir::Set(folder.path);
        Prefs::Open(folder / "prefs.json");
    }
    // A new run on a fresh install: no preferences and a new back-end double.
    void FreshInstall() {
        Restart();
        Prefs::DeleteAll();
        backend = std::make_shared<FakeBackendClient>();
        BackendClient::Install(backend);
    }

    // Adds a component of type T on a new root object.
    template <class T, class... Args>
    T* Make(const std::string& name, Args&&... args) {
        return Engine::CreateObject(name)->AddComponent<T>(std::forward<Args>(args)...);
    }
    // The wallet pair, without the account (so nothing logs in).
    CoinSystem* MakeWallet() {
        Make<BackendCoinSync>("BackendCoinSync");
        return Make<CoinSystem>("CoinSystem");
    }
    // Audio with the app's clips, so clicks are counted.
    void MakeAudio() {
        Make<AudioManager>("AudioManager");
        Make<UiAudioClips>("UiAudioClips")->LoadDefaultClips();
    }
    // Logs the fake back-end in as this device without a request.
    void LogInDevice() { backend->LogInAs(Device::UniqueIdentifier()); }
    std::optional<int> ServerBalance() const { return backend->Balance(Device::UniqueIdentifier()); }
    // Runs frames until nothing more is scheduled (or seconds pass).
    void Settle(double seconds = 5) { host.RunFor(seconds); }
    // Fixes the device clock at noon (local time) on the given day, also across restarts.
    void SetToday(int year, int month, int day) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        today = std::chrono::system_clock::from_time_t(std::mktime(&tm));
        Device::SetNowForTests(today);
    }
    std::optional<std::chrono::system_clock::time_point> today;

    ScratchFolder folder;
    HeadlessHost host;
    std::shared_ptr<FakeBackendClient> backend;
    std::shared_ptr<FakeAdsClient> ads;
    std::shared_ptr<FakeAnalyticsClient> analytics;
    std::shared_ptr<FakeNotificationService> notifications;
};
