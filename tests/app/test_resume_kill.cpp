// A seeded match whose process is killed (SIGKILL) at many random moments, and
// resumed from its journal each time, ends exactly as the uninterrupted match:
// the same record, byte for byte, and the same coins in the preference file and
// in the embedded back-end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimTestSupport.h"

namespace {
namespace fs = std::filesystem;

fs::path Binary() {
    const char* dir = std::getenv("CB_TEST_BIN_DIR");
    return fs::path(dir ? dir : ".") / "src" / "app" / "callbreak";
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

struct Outcome {
    bool killed = false;
    int exitCode = -1;
    std::string out;
};

// Runs the binary with its output in a file; with killAfterMs >= 0 sends SIGKILL
// after that many milliseconds unless it ended first.
Outcome RunBinary(const std::vector<std::string>& args, const fs::path& outFile, int killAfterMs = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        static const std::string bin = Binary().string();
        argv.push_back(const_cast<char*>(bin.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen(outFile.c_str(), "w", stdout)) _exit(126);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (killAfterMs >= 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs);
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid, &status, WNOHANG) == pid) goto done;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, SIGKILL);
    }
    ::waitpid(pid, &status, 0);
done:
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

Coins ReadCoins(const fs::path& dir) {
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

bool IsComplete(const std::string& record) {
    return record.rfind("{\"type\":\"match\"", 0) == 0 && record.find("{\"type\":\"end\"") != std::string::npos;
}

struct KillCase {
    const char* variant;
    const char* human;
    uint64_t seed;
};

class ResumeAfterKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(ResumeAfterKill, SimKilledAtRandomMomentsEndsAsTheUninterruptedMatch) {
    ASSERT_TRUE(fs::exists(Binary())) << Binary();
    const KillCase c = GetParam();
    ScratchRecord scratch("whole.jsonl");
    const fs::path wholeDir = scratch.dir / "whole", killedDir = scratch.dir / "killed";
    fs::create_directories(wholeDir);
    fs::create_directories(killedDir);
    const std::vector<std::string> match = {"sim", "--variant", c.variant, "--human", c.human,
                                            "--seed", std::to_string(c.seed)};
    auto with = [&match](std::vector<std::string> more) {
        std::vector<std::string> all = match;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Outcome whole = RunBinary(with({"--data-dir", wholeDir.string(), "--record", scratch.file}), scratch.dir / "w.out");
    ASSERT_EQ(whole.exitCode, 0) << whole.out;
    const std::string wholeRecord = ReadText(scratch.file);
    ASSERT_TRUE(IsComplete(wholeRecord));

    std::mt19937 moments(static_cast<unsigned>(c.seed));
    int kills = 0, runs = 0;
    bool started = false;
    std::string complete;
    for (; runs < 80 && complete.empty(); ++runs) {
        const fs::path record = scratch.dir / ("run" + std::to_string(runs) + ".jsonl");
        std::vector<std::string> args = {"--data-dir", killedDir.string(), "--record", record.string()};
        if (started) args.push_back("--resume");
        // Kill at a journal step (random count) or at a random wall-clock moment;
        // after 16 kills let it run to the end.
        int killMs = -1;
        if (kills < 16) {
            if (runs % 2 == 0)
                killMs = std::uniform_int_distribution<int>(5, 120)(moments);
            else
                args.insert(args.end(), {"--kill-after", std::to_string(std::uniform_int_distribution<int>(1, 9)(moments))});
        }
        const Outcome o = RunBinary(with(args), scratch.dir / "run.out", killMs);
        const std::string text = ReadText(record);
        if (IsComplete(text)) complete = text;
        if (o.killed) {
            ++kills;
            started = started || fs::exists(killedDir / "match-journal.json");
            continue;
        }
        ASSERT_EQ(o.exitCode, 0) << o.out;
        // Killed before its journal was written: the match starts afresh.
        if (o.out.find("nothing to resume") != std::string::npos && complete.empty()) started = false;
    }
    EXPECT_GE(kills, 8);
    ASSERT_FALSE(complete.empty()) << "no run finished the match in " << runs << " runs";
    EXPECT_EQ(complete, wholeRecord);
    EXPECT_EQ(ReadCoins(killedDir), ReadCoins(wholeDir));
    EXPECT_NE(ReadCoins(wholeDir).device, -1);
    // A finished journal pays nothing more.
    const Outcome again = RunBinary(with({"--data-dir", killedDir.string(), "--resume"}), scratch.dir / "again.out");
    EXPECT_NE(again.out.find("nothing to resume"), std::string::npos);
    EXPECT_EQ(ReadCoins(killedDir), ReadCoins(wholeDir));
}

INSTANTIATE_TEST_SUITE_P(Matches, ResumeAfterKill,
                         ::testing::Values(KillCase{"callbreak", "ai", 11}, KillCase{"callbridge", "random", 8}),
                         [](const auto& info) { return std::string(info.param.variant) + "_" + info.param.human; });

}  // namespace
