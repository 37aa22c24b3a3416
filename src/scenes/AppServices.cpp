/*
 * Opens the stored data, chooses the clients for the back-end, ads, analytics and notifications,
 * and creates the service objects. BuildAppServices keeps these stages in order: the data comes
 * first because the choice of back-end reads Config, and the clients are installed before any
 * service is created. An existing BackendAccount marks the work as done, so a later call returns
 * at once.
 */
#include "AppServices.h"

#include <memory>

#include "LobbyScene.h"
#include "platform/Config.h"
#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "services/AdsClient.h"
#include "services/AnalyticsClient.h"
#ifndef CB_BROWSER_BUILD
#include "services/EmbeddedBackendClient.h"
#include "services/HttpBackendClient.h"
#include "services/ServerAnalyticsClient.h"
#endif
#include "services/FileAnalyticsClient.h"
#include "services/FileNotificationService.h"
#include "services/HouseAdsClient.h"
#include "services/NotificationService.h"
#include "services/OfflineBackendClient.h"
#include "shell/AdManager.h"
#include "shell/AnalyticManager.h"
#include "shell/AudioManager.h"
#include "shell/BackendAccount.h"
#include "shell/BackendCoinSync.h"
#include "shell/CoinSystem.h"
#include "shell/NotificationManager.h"
#include "shell/SceneLoader.h"

namespace {
std::shared_ptr<BackendClient> MakeBackend(std::string kind) {
    // The caller's kind wins, then the configured "backend.url", then "embedded". With an empty
    // argument and "offline" in the configuration, the result is the offline client.
    if (kind.empty()) kind = Config::GetString("backend.url");
    if (kind.empty()) kind = "embedded";
    if (kind == "offline") return std::make_shared<OfflineBackendClient>();
#ifdef CB_BROWSER_BUILD
    // The page installs its own client for the server that served it.
    Log::Error("This build has no back-end client of kind \"" + kind + "\"; playing offline");
    // Reached for every kind but "offline", including the default "embedded", so this build always
    // gets an offline client here.
    return std::make_shared<OfflineBackendClient>();
#else
    if (HttpBackendClient::IsHttpUrl(kind)) {
        // The offline paths follow the machine's real network state for a server.
        Device::UseMachineNetworkState(HttpBackendClient::IsLoopbackUrl(kind));
        return HttpBackendClient::FromConfig(kind);
    }
    // An unknown word still gives a working back-end: a mistyped "embeded" is logged and then
    // treated as "embedded".
    if (kind != "embedded") Log::Error("Unknown back-end \"" + kind + "\"; using the embedded back-end");
    return std::make_shared<EmbeddedBackendClient>(DataDir::File("backend.sqlite"),
                                                   Config::GetInt("backend.startingBalance"));
#endif
}

// The kept root canvas on which the house ads draw, above every scene's UI.
SceneObject* BuildAdOverlay() {
    SceneObject* root = Engine::CreateObject("AdOverlayCanvas");
    auto* canvas = root->AddComponent<Canvas>();
    canvas->sortingOrder = 100;
    Engine::DontDestroyOnLoad(root);
    return root;
}

void InstallClients(const AppServiceOptions& options) {
    // A client supplied by the caller takes precedence, and options.backend is then not read.
    auto backend = options.backendClient ? options.backendClient : MakeBackend(options.backend);
    BackendClient::Install(backend);
    auto ads = std::make_shared<HouseAdsClient>();
    ads->SetOverlay(BuildAdOverlay());
    AdsClient::Install(ads);
    // The caller's client comes first, then one that reports to the server if the back-end is an
    // HTTP client, then the file client. In the browser build the middle branch drops out and the
    // else joins the first test directly.
    if (options.analyticsClient)
        AnalyticsClient::Install(options.analyticsClient);
#ifndef CB_BROWSER_BUILD
    else if (auto server = std::dynamic_pointer_cast<HttpBackendClient>(backend))
        AnalyticsClient::Install(std::make_shared<ServerAnalyticsClient>(server));
#endif
    else
        AnalyticsClient::Install(std::make_shared<FileAnalyticsClient>());
    NotificationService::Install(std::make_shared<FileNotificationService>());
}

template <class T, class... Args>
T* BuildService(const std::string& name, Args&&... args) {
    SceneObject* obj = Engine::CreateObject(name);
    return obj->AddComponent<T>(std::forward<Args>(args)...);
}
}  // namespace

void OpenAppData() {
    // Prefs that already have a path are kept, so a file opened earlier is not replaced; the
    // configuration is loaded on every call.
    if (Prefs::FilePath().empty()) Prefs::Open(DataDir::File("prefs.json"));
    Config::Load(DataDir::File("config.json"));
}

void BuildAppServices(const AppServiceOptions& options) {
    // Built already: new clients would replace the logged-in ones for good.
    if (BackendAccount::instance().get()) return;
    // A caller that clears openData or installClients keeps the data or clients it has set up
    // itself.
    if (options.openData) OpenAppData();
    if (options.installClients) InstallClients(options);
    Engine::BeginBuild();
    BuildService<BackendCoinSync>("BackendCoinSync");
    BuildService<CoinSystem>("CoinSystem");
    // The guard at the top looks for this service; without it, the next call would build
    // everything again.
    BuildService<BackendAccount>("BackendAccount");
    BuildService<SceneLoader>("SceneLoader");
    BuildService<AudioManager>("AudioManager");
    BuildService<AdManager>("AdManager");
    BuildService<AnalyticManager>("AnalyticManager");
    BuildService<NotificationManager>("NotificationManager", LobbyReminders());
    Engine::EndBuild();
}
