// callbreak: the windowed game, `callbreak sim` for headless matches, `callbreak stats`,
// `callbreak verify` for match records and `callbreak online` for a match at an online table.
#include <CLI/CLI.hpp>

#include "app/CliChecks.h"

#include <cstring>

#include "OnlineCommand.h"
#include "Sim.h"
#include "StatsCommand.h"
#include "VerifyCommand.h"
#include "Window.h"

// Looks for a subcommand before any option is parsed, and only as the first argument: `callbreak
// --verbose sim` goes to the window's parser, which refuses the stray word. Each subcommand gets
// argc and argv shifted by one, so its own name stands where a parser expects the program's.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "sim") == 0) {
        return RunSimCommand(argc - 1, argv + 1);
    }
    if (argc > 1 && std::strcmp(argv[1], "stats") == 0) return RunStatsCommand(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "verify") == 0) return RunVerifyCommand(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "online") == 0) return RunOnlineCommand(argc - 1, argv + 1);
    CLI::App app{"Call Break: one player against three computer seats"};
    WindowOptions options;
    std::string dataDir;
    unsigned long long seed = 0;
    bool software = false;
    auto* dataOpt = app.add_option("--data-dir", dataDir, "Folder for preferences, back-end store and logs")
                        ->check(NonEmptyFolder());
    auto* seedOpt =
        app.add_option("--seed", seed, "Seed of the random source (a seed replays a match)")->check(SeedNumber());
    app.add_option("--record", options.record, "Append the match record (JSON Lines) to this file");
    app.add_option("--backend", options.backend, "Back-end: embedded (default), offline or http://HOST:PORT")
        ->check(BackendChoice());
    app.add_flag("--verbose", options.verbose, "Print the debug log");
    app.add_flag("--demo", options.demo, "Play a seeded match by itself, then exit");
    app.add_flag("--daily", options.daily, "With --demo: play today's daily deal (DAILY DEAL in the lobby)");
    app.add_option("--screenshots", options.screenshots, "With --demo: save a PNG of each stage in this folder");
    app.add_flag("--online", options.online,
                 "With --demo and a server --backend: make an online table (its code printed), start it once "
                 "someone joined or after 20 s, and play the match there");
    app.add_flag("--selftest", options.selfTest, "Show the window backend's own test scene");
    app.add_flag("--perf", options.perf, "Print start-up time, busiest frame CPU and peak memory at exit");
    app.add_option("--idle-probe", options.idleProbe, "With --demo: hold the first bid panel this many seconds, measuring CPU");
    // The range is checked only for a value typed by the user, so the default 0, which lies
    // outside it, stays valid and means that no size was asked for.
    app.add_option("--width", options.width, "Window width")->check(CLI::Range(320, 8192));
    app.add_option("--height", options.height, "Window height")->check(CLI::Range(240, 8192));
    app.add_option("--speed", options.speed, "Engine seconds per real second (demo pacing)")->check(CLI::Range(0.1, 20.0));
    auto* rendererOpt =
        app.add_option("--renderer", options.renderer,
                       "auto (default: GL where the display draws it in hardware, else software), opengl or software")
            ->check(CLI::IsMember({"auto", "opengl", "software"}));
    // Needs rendererOpt from above: giving both --software and --renderer is a parse error, so the
    // assignment after parsing cannot override an explicit choice.
    app.add_flag("--software", software, "Same as --renderer software: draws on the CPU and loads no GL")
        ->excludes(rendererOpt);
    app.add_option("--export-assets", options.exportAssets, "Write the generated textures and sounds to a folder, then exit");
    // Returns from main on a parse error and after --help, so the lines below see only accepted
    // options.
    CLI11_PARSE(app, argc, argv);
    // An option tests true when it was on the command line. The value alone could not tell, since
    // seed starts at 0; leaving the optional empty lets RunWindow choose its own seed.
    if (*dataOpt) options.dataDir = dataDir;
    if (*seedOpt) options.seed = seed;
    if (software) options.renderer = "software";
    return RunWindow(options);
}
