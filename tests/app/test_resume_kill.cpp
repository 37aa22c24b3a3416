// A seeded match whose process is killed (SIGKILL) at many random moments, and
// resumed from its journal each time, ends exactly as the uninterrupted match:
// the same record, byte for byte, and the same coins in the preference file and
// in the embedded back-end.
#include <gtest/gtest.h>

#include <random>

#include "ProcessSupport.h"
#include "SimTestSupport.h"

namespace {
using namespace killtest;

struct KillCase {
    const char* variant;
    const char* human;
    uint64_t seed;
    const char* bots = "normal";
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
                                            "--seed", std::to_string(c.seed), "--bots", c.bots};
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
    // Until a run that was not killed saw the match complete: a kill after the
    // record's last line may still leave the prize or the history unsettled.
    bool settled = false;
    for (; runs < 80 && !settled; ++runs) {
        const fs::path record = scratch.dir / ("run" + std::to_string(runs) + ".jsonl");
        std::vector<std::string> args = {"--data-dir", killedDir.string(), "--record", record.string()};
        if (started) args.push_back("--resume");
        // Kill at a journal step (random count) or at a random wall-clock moment;
        // after 16 kills let it run to the end. The first ten runs die at a step:
        // together fewer steps than any match has, so they all land, whereas a run
        // may finish before its wall-clock moment comes.
        int killMs = -1;
        if (kills < 16) {
            if (runs >= 10 && runs % 2 == 0)
                killMs = std::uniform_int_distribution<int>(5, 120)(moments);
            else
                args.insert(args.end(), {"--kill-after", std::to_string(std::uniform_int_distribution<int>(1, 3)(moments))});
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
        settled = !complete.empty();
        // Killed before its journal was written: the match starts afresh.
        if (o.out.find("nothing to resume") != std::string::npos && complete.empty()) started = false;
    }
    EXPECT_GE(kills, 8);
    ASSERT_FALSE(complete.empty()) << "no run finished the match in " << runs << " runs";
    EXPECT_EQ(complete, wholeRecord);
    EXPECT_EQ(ReadCoins(killedDir), ReadCoins(wholeDir));
    EXPECT_NE(ReadCoins(wholeDir).device, -1);
    // The history holds the match once, however often it was resumed.
    for (const fs::path& dir : {wholeDir, killedDir}) {
        const Outcome stats = RunBinary({"stats", "--data-dir", dir.string(), "--json"}, scratch.dir / "stats.out");
        const auto json = nlohmann::json::parse(stats.out, nullptr, false);
        ASSERT_TRUE(json.is_object()) << stats.out;
        ASSERT_EQ(json["groups"].size(), 1u) << stats.out;
        EXPECT_EQ(json["groups"][0]["played"], 1);
    }
    // A finished journal pays nothing more.
    const Outcome again = RunBinary(with({"--data-dir", killedDir.string(), "--resume"}), scratch.dir / "again.out");
    EXPECT_NE(again.out.find("nothing to resume"), std::string::npos);
    EXPECT_EQ(ReadCoins(killedDir), ReadCoins(wholeDir));
}

// Kills at the match's last durable steps (finished but unpaid, then paid): the
// next start settles the prize on the device and in the back-end alike, once.
TEST(ResumeAfterKillAtTheEnd, TheNextStartPaysThePrizeToBothStoresOnce) {
    ASSERT_TRUE(fs::exists(Binary())) << Binary();
    ScratchRecord scratch("whole.jsonl");
    const SimMatch match{{"sim", "--human", "ai", "--seed", "11"}, scratch.dir / "run.out"};
    auto run = [&match](const fs::path& dir, const std::vector<std::string>& more) { return match.Run(dir, more); };
    const fs::path wholeDir = scratch.dir / "whole";
    fs::create_directories(wholeDir);
    ASSERT_EQ(run(wholeDir, {}).exitCode, 0);
    const int killed = match.LastKillingStep(scratch.dir);
    ASSERT_GT(killed, 10);
    for (int at : {killed - 1, killed}) {
        SCOPED_TRACE("killed after step " + std::to_string(at));
        const fs::path dir = scratch.dir / ("end" + std::to_string(at));
        fs::create_directories(dir);
        ASSERT_TRUE(run(dir, {"--kill-after", std::to_string(at)}).killed);
        for (int start = 0; start < 2; ++start) {
            const Outcome resumed = run(dir, {"--resume"});
            EXPECT_NE(resumed.out.find("nothing to resume"), std::string::npos) << resumed.out;
            EXPECT_EQ(ReadCoins(dir), ReadCoins(wholeDir));
        }
        const Outcome stats = RunBinary({"stats", "--data-dir", dir.string(), "--json"}, scratch.dir / "stats.out");
        const auto json = nlohmann::json::parse(stats.out, nullptr, false);
        ASSERT_TRUE(json.is_object()) << stats.out;
        EXPECT_EQ(json["groups"].size(), 1u) << stats.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Matches, ResumeAfterKill,
                         ::testing::Values(KillCase{"callbreak", "ai", 11}, KillCase{"callbridge", "random", 8},
                                           KillCase{"callbreak", "easy", 4, "hard"}),
                         [](const auto& info) {
                             return std::string(info.param.variant) + "_" + info.param.human + "_" + info.param.bots;
                         });

}  // namespace
