#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one headless run plays.
struct SimOptions {
    int matches = 1;
    // "callbreak" or "callbridge".
    std::string variant = "callbreak";
    uint64_t seed = 1;
    // "random", "ai" (the computer player's fixed rules), "easy" or "hard".
    std::string human = "random";
    // Level of seats 1 to 3: "easy", "normal" or "hard".
    std::string bots = "normal";
    // Appends the JSON Lines record here when not empty.
    std::string record;
    std::optional<std::string> dataDir;
    // Random presses, touches and Escape keys injected besides the policy's moves.
    int monkeyEvents = 0;
    // Seconds the human seat thinks before each of its decisions, cycled (empty: none).
    std::vector<double> think;
    // Goes on with the unfinished match journaled in the data folder.
    bool resume = false;
    // Kills the process (SIGKILL) right after this many durable journal steps (0: never).
    int killAfter = 0;
    // Plays on the match alone, without the table scene and the app (same record).
    bool noTable = false;
    // "embedded", "offline" or a server's "http://HOST:PORT"; empty: embedded with a
    // data folder, else offline.
    std::string backend;
    // Virtual seconds without any card played before the run counts as stalled.
    double stallSeconds = 600;
};

// What a run did.
struct SimResult {
    int matches = 0;      // matches played to their end
    int abandoned = 0;    // matches left early (quit panel or home, monkey runs only)
    std::array<int, 4> wins{0, 0, 0, 0};
    // Sum over every round played of each seat's round score, and the rounds counted.
    std::array<double, 4> roundScoreSum{0, 0, 0, 0};
    int rounds = 0;
    double wallSeconds = 0;
    double virtualSeconds = 0;
    int frames = 0;
    bool stalled = false;
    // With resume: false when the data folder held no unfinished match.
    bool resumed = false;
    int replayedDecisions = 0;
    // Wall seconds from the resumed match's start to its table standing as the
    // journal left it (the decisions replayed into a fresh match, the table built).
    double rebuildSeconds = 0;
    std::string error;
    bool ok() const { return error.empty() && !stalled; }
};

// Plays the matches of the table scene headless in virtual time (in-process; the
// engine is reset before and after).
SimResult RunSim(const SimOptions& options);

// `callbreak sim --matches N --variant callbreak|callbridge --seed S --human random|ai|easy|hard
// --bots easy|normal|hard --record FILE [--data-dir D] [--backend embedded|offline|URL]`: runs and prints one summary line. Returns the exit code.
int RunSimCommand(int argc, char** argv);

