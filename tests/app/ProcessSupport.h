#pragma once
// Runs the program as a separate process (killed or not) and reads what it left
// in its data folder: the kill tests of the journal use these.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"

namespace killtest {
namespace fs = std::filesystem;

inline fs::path Binary() {
    if (const char* bin = std::getenv("CB_CALLBREAK_BIN")) return bin;
    const char* dir = std::getenv("CB_TEST_BIN_DIR");
    return fs::path(dir ? dir : ".") / "src" / "app" / "callbreak";
}

struct Outcome {
    bool killed = false;
    int exitCode = -1;
    std::string out;
};

// Runs the binary with its output in a file; with killAfterMs >= 0 sends SIGKILL
// after that many milliseconds unless it ended first.
inline Outcome RunBinary(const std::vector<std::string>& args, const fs::path& outFile, int killAfterMs = -1) {
    std::vector<std::string> argv{Binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ForkedChild child(argv, {.out = outFile});
    if (killAfterMs >= 0 && !child.EndsWithin(std::chrono::milliseconds(killAfterMs))) child.Kill();
    const int status = child.Wait();
    Outcome o;
    o.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadText(outFile);
    return o;
}

struct Coins {
    long long device = -1;
    long long backend = -1;
    bool operator==(const Coins&) const = default;
};

inline Coins ReadCoins(const fs::path& dir) {
    Coins c;
    const auto prefs = nlohmann::json::parse(ReadText(dir / "prefs.json"), nullptr, false);
    if (prefs.is_object() && prefs.contains("CoinKey")) c.device = prefs["CoinKey"].get<long long>();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir / "backend.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT amount FROM balances WHERE currency = 'GD'", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            c.backend = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return c;
}

// One seeded `callbreak sim` match, run on a data folder of its own each time.
struct SimMatch {
    std::vector<std::string> args;  // after the program: "sim", ...
    fs::path outFile;

    Outcome Run(const fs::path& dir, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--data-dir", dir.string()});
        all.insert(all.end(), more.begin(), more.end());
        return RunBinary(all, outFile);
    }
    // The last durable step that kills a fresh run (--kill-after N): every count up to
    // it kills, none after; each probe runs in a new folder below scratch.
    int LastKillingStep(const fs::path& scratch) const {
        int killed = 1, survived = 1000;
        while (survived - killed > 1) {
            const int middle = (killed + survived) / 2;
            const fs::path dir = scratch / ("probe" + std::to_string(middle));
            fs::create_directories(dir);
            (Run(dir, {"--kill-after", std::to_string(middle)}).killed ? killed : survived) = middle;
        }
        return killed;
    }
};

inline bool IsComplete(const std::string& record) {
    return record.rfind("{\"type\":\"match\"", 0) == 0 && record.find("{\"type\":\"end\"") != std::string::npos;
}

}  // namespace killtest
