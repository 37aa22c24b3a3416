#pragma once
#include <memory>
#include <string>

class AnalyticsClient;
class BackendClient;

// How the app's services are set up.
struct AppServiceOptions {
    // "embedded" (the in-process back-end in backend.sqlite), "offline", or a
    // server's "http://HOST:PORT"; empty: config.json's "backend.url" if set,
    // else embedded.
    std::string backend;
    // Installs the real clients (back-end, house ads, analytics, notifications);
    // off when a test has installed doubles.
    bool installClients = true;
    // Opens prefs.json and loads config.json from the data folder first (prefs
    // only when no preference file is open yet).
    bool openData = true;
    // Clients installed instead of the ones made here (a host's own, such as the page's).
    std::shared_ptr<BackendClient> backendClient = nullptr;
    std::shared_ptr<AnalyticsClient> analyticsClient = nullptr;
};

// Opens the preference file (if none is open) and loads the configuration from
// the data folder.
void OpenAppData();

// Installs the service clients and creates the kept service objects (wallet,
// back-end account, scene loader, audio, ads with their overlay canvas,
// analytics, notifications) before the lobby loads. Calling it again while the
// services live does nothing: the installed clients and the account stay.
void BuildAppServices(const AppServiceOptions& options = {});
