/*
 * Runs the windowed game from start-up to exit code. RunWindow claims the data folder, opens the
 * SDL host, starts the engine with its stores, loads the first scene and then hands control to the
 * host's loop until quit. Hooks set before the loop do the rest: MatchSeeds picks a seed at each
 * match start, the recorder reads that seed through a reference, and the demo drives the window
 * through SdlDemoHost. After the loop the demo and the recorder go first, then pending AI work is
 * drained, and the engine and preferences close last.
 */
#include "Window.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "SelfTestScene.h"
#include "hosts/sdl/AssetExport.h"
#include "hosts/sdl/AssetPaths.h"
#include "hosts/sdl/SdlHost.h"
#include "hosts/sdl/SdlRenderer.h"
#include "platform/AppContext.h"
#include "platform/Config.h"
#include "platform/DataDir.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Prefs.h"
#include "platform/Random.h"
#include "players/AI.h"

#include "scenes/AppServices.h"
#include "scenes/Scenes.h"
#include "DemoDirector.h"
#include "DemoHost.h"
#include "DigestSealer.h"
#include "MatchRecorder.h"
#include "RecordFile.h"
#include "game/GameManager.h"
#include "shell/MatchJournal.h"

namespace {
// Peak resident memory of the process in MB (VmHWM).
double PeakRssMb() {
    // Each line starts with a key; the rest of the line is skipped so that values are not taken
    // for keys. The figure is in kB, so 51200 gives 50 MB. Where the file cannot be read, the
    // result is 0.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// The demo's view of the window: its taps and keys become SDL events.
class SdlDemoHost : public DemoHost {
public:
    // Holds only a reference, so the SdlHost must outlive this adapter; RunWindow declares the
    // host first.
    explicit SdlDemoHost(SdlHost& host) : host(host) {}
    void SetBeforeFrame(std::function<void()> fn) override { host.SetBeforeFrame(std::move(fn)); }
    void SetAfterDraw(std::function<void()> fn) override { host.SetAfterDraw(std::move(fn)); }
    void PushPointer(bool down, Vec2 pixel) override { SdlHost::PushMouseButton(down, host.PixelToWindow(pixel)); }
    void PushEscape(bool back) override { SdlHost::PushEscapeKey(back); }
    bool HasPendingInput() override { return SdlHost::HasPendingInput(); }
    bool SaveScreenshot(const std::string&, const std::filesystem::path& file) override {
        return host.SaveScreenshot(file);
    }
    double LastFrameCpuMs() const override { return host.Stats().lastCpuMs; }
    double ProcessCpuSeconds() const override {
        // User plus system time of the whole process, threads included. Whole seconds and
        // microseconds are summed apart: 2 s + 1 s and 250000 + 500000 us give 3.75.
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }

private:
    SdlHost& host;
};

void PrintPerf(const SdlHost& host) {
    const SdlFrameStats& s = host.Stats();
    std::printf("perf: renderer %s\n", host.RendererName().c_str());
    std::printf("perf: first frame %.1f ms after the window opened\n", s.firstFrameMs);
    std::printf("perf: busiest frame %.2f ms CPU (update + draw) in %s at %.2f s; %d frames, %d drawn\n",
                s.busiestCpuMs, s.busiestScene.c_str(), s.busiestAt, s.frames, s.drawnFrames);
    std::printf("perf: peak resident memory %.1f MB\n", PeakRssMb());
}

// The folder is set before DataDir::File names the preferences and config files in it. RunWindow
// has already claimed the same folder.
void StartEngine(const WindowOptions& o, uint64_t seed) {
    Log::SetVerbose(o.verbose);
    DataDir::Set(DataDir::Resolve(o.dataDir));
    Prefs::Open(DataDir::File("prefs.json"));
    Config::Load(DataDir::File("config.json"));
    Random::Seed(seed);
}

bool LoadFirstScene(const WindowOptions& o) {
    RegisterSelfTestScene();
    // The self-test returns before the services, the sealer and the game's scenes are set up. For
    // the game, all three are in place before the lobby loads.
    if (o.selfTest) {
        SceneManager::LoadSceneNow("SelfTestScene");
        return true;
    }
    AppServiceOptions services;
    services.backend = o.backend;
    services.openData = false;  // opened above
    BuildAppServices(services);
    MatchSealer::Install(std::make_shared<DigestSealer>(DigestSealer::Salts::Random));
    RegisterAllScenes();
    SceneManager::LoadSceneNow("LobbyScene");
    return true;
}
// The self-test saves one picture mid-turn and quits.
void SelfTestShots(SdlHost& host, const std::string& dir) {
    std::filesystem::create_directories(dir);
    host.SetAlwaysBusy(true);
    // dir is captured by value because the callback runs after this function has returned. The
    // quit check keeps frames drawn after the request from saving the picture again.
    host.SetAfterDraw([&host, dir] {
        if (Engine::Time() < 1.3 || Engine::IsQuitRequested()) return;
        host.SaveScreenshot(std::filesystem::path(dir) / "selftest.png");
        Engine::RequestQuit();
    });
}
// Opens the match record file; false when it cannot be opened.
// The demo's seat 0 is driven by the random policy; otherwise a person plays it.
bool OpenRecorder(const std::string& path, uint64_t& matchSeed, const std::string& humanPolicy,
                  std::unique_ptr<RecordFile>& file, std::unique_ptr<MatchRecorder>& recorder) {
    // No path means no recording: both pointers stay null, and RunWindow checks recordFile before
    // using it.
    if (path.empty()) return true;
    file = std::make_unique<RecordFile>(path);
    if (!file->IsOpen()) {
        std::cerr << "callbreak: " << file->Error() << "\n";
        return false;
    }
    // The lambda reads matchSeed when it is called, not now, so the recorder sees the seed of a
    // later match as well. The variable must therefore outlive the recorder.
    recorder = std::make_unique<MatchRecorder>(file->Stream(), [&matchSeed] { return matchSeed; }, humanPolicy);
    // A killed window keeps every line it wrote.
    recorder->flushEachLine = true;
    return true;
}

// Outside the demo, match k of the run plays from seed + k, as in the headless
// runner, so the record's seed replays it.
struct MatchSeeds {
    uint64_t base = 1, current = 1;
    int started = 0;
    Connection matchStarted;
    // The handler captures this, so the object must not move while connected. With base 7 the
    // matches get 7, 8, 9 and so on. A resumed match uses up its number too: if the first is
    // resumed it takes the journal's seed, and the next fresh one gets 8. Without reseed, current
    // is still tracked for the record but the random source is left alone.
    void Attach(bool reseed) {
        matchStarted = GameManager::MatchStartedEvent.Connect([this, reseed](GameManager*) {
            current = base + static_cast<uint64_t>(started++);
            // A resumed match keeps the seed of its journal.
            if (const auto& resume = MatchJournal::PendingResume(); resume && resume->begun())
                current = resume->seed;
            if (reseed) Random::Seed(current);
        });
    }
};

void PrintDemoFigures(const DemoDirector& demo, const WindowOptions& o) {
    if (!o.screenshots.empty())
        std::printf("demo: saved %zu screenshots in %s\n", demo.Saved().size(), o.screenshots.c_str());
    if (o.perf)
        std::printf("perf: shuffle gather busiest frame %.2f ms CPU (update + draw) over %d frames\n",
                    demo.GatherWorstCpuMs(), demo.GatherFrames());
}

bool OpenHost(SdlHost& host, const WindowOptions& o) {
    SdlHostOptions hostOptions;
    hostOptions.width = o.width;
    hostOptions.height = o.height;
    // A requested size counts only when both sides are positive: a width of 800 with height 0
    // takes the default for both.
    if (o.width <= 0 || o.height <= 0) {
        // The demo fills the display (its screenshots show the display's shape);
        // a player's window opens at 1280x720, or the display's size if smaller.
        hostOptions.width = o.demo ? 0 : 1280;
        hostOptions.height = o.demo ? 0 : 720;
    }
    // A name that does not parse falls back to Auto.
    hostOptions.renderer = ParseRendererKind(o.renderer).value_or(RendererKind::Auto);
    hostOptions.timeScale = o.speed;
    std::string error;
    if (host.Open(hostOptions, error)) return true;
    std::cerr << "callbreak: " << error
              << ". Hint: run it under a virtual display with `xvfb-run -a callbreak`, or play headless with "
                 "`callbreak sim`.\n";
    return false;
}

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

int RunWindow(const WindowOptions& o) {
    const auto started = std::chrono::steady_clock::now();
    if (!AssetPaths::Find(AssetPaths::ExecutableDir()))
        std::cerr << "callbreak: assets folder not found next to the program; text will be missing\n";
    // Exporting returns before the data folder is claimed or a window is opened, so it needs
    // neither.
    if (!o.exportAssets.empty()) {
        const int failures = ExportAssets(AssetPaths::Root() / "fonts", o.exportAssets);
        if (failures) std::cerr << "callbreak: " << failures << " assets could not be written\n";
        return failures ? 1 : 0;
    }
    // The app's state for this window: its data folder's claim, preferences and services.
    const AppContextScope context(std::make_shared<AppContext>());
    std::string why;
    // Claimed before StartEngine opens files in the folder. A refusal prints its reason and ends
    // the run with 1.
    if (!DataDir::Claim(DataDir::Resolve(o.dataDir), why)) {
        std::cerr << "callbreak: " << why << "\n";
        return 1;
    }
    // Declared after the context scope, so the host and the locals below are destroyed while the
    // context still stands.
    SdlHost host;
    const double beforeOpenMs = MsSince(started);
    if (!OpenHost(host, o)) return 2;
    const double openedMs = MsSince(started), rssOpened = PeakRssMb();
    MatchSeeds seeds;
    // The seed given wins; without one the demo takes 1, so its runs repeat, and a player's window
    // takes the clock.
    seeds.base = o.seed ? *o.seed : (o.demo ? 1 : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    StartEngine(o, seeds.base);
    AI::thinkOffMainThread = true;  // frames keep coming while Hard thinks
    // Connected before the first scene loads, so that the first match start is already seen.
    seeds.Attach(!o.demo);  // the demo reseeds its driver and the game itself
    if (!LoadFirstScene(o)) return 1;
    if (o.perf)
        std::printf("perf: window open at %.1f ms (peak RSS %.1f MB), first scene built at %.1f ms\n", openedMs,
                    rssOpened, MsSince(started));
    if (o.selfTest && !o.screenshots.empty()) SelfTestShots(host, o.screenshots);
    // The file is declared before the recorder that writes to its stream, so it is destroyed after
    // it on an early return too.
    std::unique_ptr<RecordFile> recordFile;
    std::unique_ptr<MatchRecorder> recorder;
    if (!OpenRecorder(o.record, seeds.current, o.demo ? "random" : "human", recordFile, recorder)) return 1;
    SdlDemoHost demoHost(host);
    std::unique_ptr<DemoDirector> demo;
    // The self-test wins when both it and the demo are asked for.
    if (o.demo && !o.selfTest) {
        demo = std::make_unique<DemoDirector>(demoHost, seeds.base, o.screenshots, o.idleProbe);
        demo->online = o.online;
        if (o.daily) demo->PlayDailyDeal();
    }
    host.Run();
    if (demo) PrintDemoFigures(*demo, o);
    demo.reset();
    // The recorder goes before the file's error is read below, so none of its writes can come
    // after that check.
    recorder.reset();
    // Let a computer seat or the hint still thinking answer before the world goes.
    for (int i = 0; i < 2000 && AI::ThinkingCount() > 0; ++i) {
        MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool recordFailed = recordFile && !recordFile->Error().empty();
    if (recordFailed) std::cerr << "callbreak: " << recordFile->Error() << "\n";
    if (o.perf) {
        std::printf("perf: start to first frame %.1f ms\n", beforeOpenMs + host.Stats().firstFrameMs);
        PrintPerf(host);
    }
    // Reset comes before Close, so whatever it tears down still finds the preferences open.
    Engine::Reset();
    Prefs::Close();
    return recordFailed ? 1 : 0;
}
