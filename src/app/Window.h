#pragma once
#include <optional>
#include <string>

// What `callbreak` was asked to do in its window.
struct WindowOptions {
    std::optional<std::string> dataDir;
    std::optional<unsigned long long> seed;
    std::string record;
    std::string backend;  // empty: config.json decides (embedded unless "backend.url" is set)
    bool verbose = false;
    bool demo = false;
    bool online = false;  // with demo: at a table of the server's online tables (lobby, create, waiting room)
    bool daily = false;        // with demo: play today's daily deal
    std::string screenshots;
    bool selfTest = false;
    bool perf = false;         // print start-up, frame and memory figures
    double idleProbe = 0;      // seconds to hold the demo at the first bid panel, measuring CPU
    int width = 0, height = 0;  // 0: the demo fills the display, a window opens at 1280x720 (fitted to it)
    std::string renderer = "auto";  // auto, opengl or software
    double speed = 1;          // engine seconds per real second
    std::string exportAssets;  // write the generated assets there and exit
};

// Opens the window on the lobby (or the self-test scene) and runs until quit.
// Returns the process exit code (2 when no display is available).
int RunWindow(const WindowOptions& options);
