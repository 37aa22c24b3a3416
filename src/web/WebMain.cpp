// The game in a browser page: the same engine, scenes and art as the window, drawn
// by the page's renderer, with coins kept by the server that served the page.
//
// The page's address may carry: seed=N (random source), backend=offline, and for the
// browser test demo=1 (the human seat plays itself, its taps performed by the test
// as real pointer events), speed=X (engine seconds per real second), probe=S (hold
// the first bid panel S seconds), limit=S (engine seconds before the demo gives up),
// online=1 (the demo goes to an online table: makes one and starts it when full or
// after wait=S seconds, or with join=CODE joins it).
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "WebDemoHost.h"
#include "WebSealer.h"
#include "app/DemoDirector.h"
#include "shell/OnlineSession.h"
#include "app/MatchRecorder.h"
#include "game/GameManager.h"
#include "hosts/web/WebHost.h"
#include "platform/AppContext.h"
#include "platform/Config.h"
#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Random.h"
#include "platform/SafeFile.h"
#include "scenes/AppServices.h"
#include "scenes/Scenes.h"
#include "services/OfflineBackendClient.h"
#include "services/web/WebAnalyticsClient.h"
#include "services/web/WebBackendClient.h"
#include "shell/CoinSystem.h"
#include "shell/MatchHistory.h"
#include "shell/MatchJournal.h"

EM_JS(char*, cb_js_query, (), {
    var q = location.search || '';
    var n = lengthBytesUTF8(q) + 1, p = _malloc(n);
    stringToUTF8(q, p, n);
    return p;
});
EM_JS(int, cb_js_served, (), { return location.protocol === 'http:' || location.protocol === 'https:' ? 1 : 0; });
EM_JS(void, cb_js_show_error, (const char* text), {
    var el = document.getElementById('status');
    if (el) { el.textContent = UTF8ToString(text); el.style.display = 'block'; }
});
EM_JS(void, cb_js_ready, (), {
    var el = document.getElementById('status');
    if (el) el.style.display = 'none';
});

namespace {
struct Page {
    std::unique_ptr<WebHost> host;
    std::unique_ptr<WebDemoHost> demoHost;
    std::unique_ptr<DemoDirector> demo;
    std::string record;
    std::unique_ptr<MatchRecorder> recorder;
    uint64_t seed = 1;
    int matchesStarted = 0;
    Connection matchStarted;
    bool demoMode = false;
    std::string lastPoll;
};
Page page;

std::map<std::string, std::string> Query() {
    char* raw = cb_js_query();
    std::string q = raw ? raw : "";
    std::free(raw);
    std::map<std::string, std::string> out;
    std::string_view rest(q);
    if (!rest.empty() && rest[0] == '?') rest.remove_prefix(1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string part(rest.substr(0, amp));
        rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
        const auto eq = part.find('=');
        out[part.substr(0, eq)] = eq == std::string::npos ? "1" : part.substr(eq + 1);
    }
    return out;
}

double NumberOr(const std::map<std::string, std::string>& q, const std::string& key, double fallback) {
    auto it = q.find(key);
    if (it == q.end()) return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    return end && *end == '\0' ? v : fallback;
}
}  // namespace

int main() {
    // The page's app state (preferences, configuration, services) lives as long as the page.
    AppContext::Install(std::make_shared<AppContext>());
    const auto q = Query();
    page.demoMode = q.count("demo") && q.at("demo") != "0";
    const double seedValue = NumberOr(q, "seed", -1);
    page.seed = seedValue >= 1 && seedValue < 9007199254740992.0
                    ? static_cast<uint64_t>(seedValue)
                    : (page.demoMode ? 1 : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));

    page.host = std::make_unique<WebHost>();
    std::string error;
    if (!page.host->Open(error)) {
        cb_js_show_error(("The game cannot start in this browser: " + error).c_str());
        return 1;
    }
    page.host->SetTimeScale(std::clamp(NumberOr(q, "speed", 1), 0.1, 20.0));

    // The storage folder (IndexedDB, read before the game started) is the data folder.
    // Its files live in memory until the page copies them to IndexedDB between frames:
    // an fsync there keeps nothing, so the writes skip them (a file and its folder each).
    SafeFile::SetDurable(false);
    DataDir::Set("/data");
    Prefs::Open(DataDir::File("prefs.json"));
    Config::Load(DataDir::File("config.json"));
    Random::Seed(page.seed);

    AppServiceOptions services;
    services.openData = false;
    const bool served = cb_js_served() != 0 && !(q.count("backend") && q.at("backend") == "offline");
    std::shared_ptr<WebBackendClient> server;
    if (served) server = std::make_shared<WebBackendClient>("");
    services.backendClient = server ? std::shared_ptr<BackendClient>(server) : std::make_shared<OfflineBackendClient>();
    services.analyticsClient = std::make_shared<WebAnalyticsClient>(server);
    BuildAppServices(services);
    MatchSealer::Install(std::make_shared<WebSealer>());
    RegisterAllScenes();
    SceneManager::LoadSceneNow("LobbyScene");

    if (page.demoMode) {
        page.recorder = std::make_unique<MatchRecorder>(MatchRecordWriter::IntoString(page.record), [] { return page.seed; },
                                                        "random");
        page.demoHost = std::make_unique<WebDemoHost>(*page.host);
        page.demo = std::make_unique<DemoDirector>(*page.demoHost, page.seed, "/shots", NumberOr(q, "probe", 0));
        page.demo->timeLimit = std::clamp(NumberOr(q, "limit", page.demo->timeLimit), 60.0, 36000.0);
        page.demo->online = q.count("online") && q.at("online") != "0";
        if (q.count("join")) page.demo->onlineJoin = q.at("join");
        page.demo->onlineWaitSeconds = std::clamp(NumberOr(q, "wait", page.demo->onlineWaitSeconds), 1.0, 3600.0);
        if (NumberOr(q, "daily", 0) != 0) page.demo->PlayDailyDeal();
    }
    if (!page.demoMode) {
        // Each match its own seed (the page's seed + k, as in the window); a resumed
        // match keeps its journal's. The demo seeds its matches itself.
        page.matchStarted = GameManager::MatchStartedEvent.Connect([](GameManager*) {
            uint64_t seed = page.seed + static_cast<uint64_t>(page.matchesStarted++);
            if (const auto& resume = MatchJournal::PendingResume(); resume && resume->begun()) seed = resume->seed;
            Random::Seed(seed);
        });
    }
    page.host->SetReloadOnQuit(!page.demoMode);
    cb_js_ready();
    page.host->Start();
    return 0;  // the page keeps running: the browser calls back
}

extern "C" {
// The browser test's view of the demo (JSON).
EMSCRIPTEN_KEEPALIVE const char* cb_demo_poll() {
    nlohmann::json state = page.demoHost ? nlohmann::json::parse(page.demoHost->Poll()) : nlohmann::json::object();
    state["coins"] = CoinSystem::instance() ? CoinSystem::instance()->GetCurrentBalance() : -1;
    state["loggedIn"] = BackendClient::Current() && BackendClient::Current()->IsClientLoggedIn();
    state["deviceId"] = Device::UniqueIdentifier();
    state["scene"] = SceneManager::ActiveSceneName();
    state["historyMatches"] = MatchHistory(MatchHistory::DefaultFile(), false).MatchCount();
    if (const OnlineSession* online = OnlineSession::instance().get(); online && online->Table().is_object()) {
        state["onlineCode"] = online->Table().value("code", "");
        state["onlineState"] = online->Table().value("state", "");
        state["onlineOver"] = online->Over().is_object();
    }
    if (!page.host) return "{}";
    const WebFrameStats& s = page.host->Stats();
    state["over"] = Engine::IsQuitRequested();
    state["firstFrameMs"] = s.firstFrameMs - s.openedAtMs;
    state["firstFrameAt"] = s.firstFrameMs;
    state["gatherWorstMs"] = page.demo ? page.demo->GatherWorstCpuMs() : 0;
    state["gatherFrames"] = page.demo ? page.demo->GatherFrames() : 0;
    state["busiestMs"] = s.busiestMs;
    state["frames"] = s.frames;
    state["drawnFrames"] = s.drawnFrames;
    page.lastPoll = state.dump();
    return page.lastPoll.c_str();
}
// Engine seconds per real second from now on (the test measures idle at a person's pace).
EMSCRIPTEN_KEEPALIVE void cb_demo_speed(double speed) {
    if (page.host) page.host->SetTimeScale(std::clamp(speed, 0.1, 20.0));
}
EMSCRIPTEN_KEEPALIVE void cb_demo_picture_taken() {
    if (page.demoHost) page.demoHost->PictureTaken();
}
EMSCRIPTEN_KEEPALIVE const char* cb_demo_record() {
    static std::string text;
    text = page.record;
    return text.c_str();
}
}
