// The windowed game killed (SIGKILL) at random moments of a seeded demo match
// and started again each time: the lobby offers the match, the demo resumes it,
// and it ends with the record and the coins of the uninterrupted demo. Runs only
// with a display (CTest runs it under xvfb-run).
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "app/ProcessSupport.h"
#include "platform/ScratchFolder.h"

namespace {
using namespace killtest;

// The record without the seal's fields: each window run draws salts of its own.
std::string WithoutSeal(const std::string& record) {
    static const std::regex seal(R"re(,"commitment":"[0-9a-f]{64}"|,"reveal":\{"seed":[0-9]+,"salt":"[0-9a-f]{32}"\})re");
    return std::regex_replace(record, seal, "");
}

std::string FirstCommitment(const std::string& record) {
    static const std::regex commitment(R"re("commitment":"([0-9a-f]{64})")re");
    std::smatch m;
    return std::regex_search(record, m, commitment) ? m[1].str() : std::string();
}

// The records and data folders stay when the test fails, to be looked into.
class WindowResumeKill : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) scratch.Keep();
    }
    ScratchFolder scratch{"callbreak-resume-kill"};
};

TEST_F(WindowResumeKill, ADemoKilledAtRandomMomentsEndsAsTheUninterruptedDemo) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (CTest runs this under xvfb-run)";
    ASSERT_TRUE(fs::exists(Binary())) << Binary();
    const fs::path wholeDir = scratch.path / "whole", killedDir = scratch.path / "killed";
    fs::create_directories(wholeDir);
    fs::create_directories(killedDir);
    auto demo = [](const fs::path& dir, const fs::path& record) {
        return std::vector<std::string>{"--demo",   "--seed",     "11",         "--speed",       "20",
                                        "--software", "--data-dir", dir.string(), "--record", record.string()};
    };
    const fs::path wholeRecord = scratch.path / "whole.jsonl";
    const auto started = std::chrono::steady_clock::now();
    const Outcome whole = RunBinary(demo(wholeDir, wholeRecord), scratch.path / "whole.out");
    ASSERT_EQ(whole.exitCode, 0) << whole.out;
    const double wholeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const std::string expected = ReadText(wholeRecord);
    ASSERT_TRUE(IsComplete(expected));

    std::mt19937 moments(2026);
    std::string complete, firstCommitment;
    int kills = 0;
    for (int run = 0; run < 12 && complete.empty(); ++run) {
        const fs::path record = scratch.path / ("run" + std::to_string(run) + ".jsonl");
        // Five kills spread over the match, then one run to its end.
        const int killMs =
            kills < 5 ? std::uniform_int_distribution<int>(300, std::max(600, static_cast<int>(wholeMs / 4)))(moments) : -1;
        const Outcome o = RunBinary(demo(killedDir, record), scratch.path / "run.out", killMs);
        const std::string text = ReadText(record);
        if (firstCommitment.empty()) firstCommitment = FirstCommitment(text);
        if (IsComplete(text)) complete = text;
        if (o.killed) {
            ++kills;
            continue;
        }
        ASSERT_EQ(o.exitCode, 0) << o.out;
    }
    // A resumed run goes on at once (no rebuild), so the match may end before the fifth kill lands.
    EXPECT_GE(kills, 3);
    ASSERT_FALSE(complete.empty());
    EXPECT_EQ(WithoutSeal(complete), WithoutSeal(expected));
    // The resumed match reveals the salt its start committed to (the first run that got
    // that far), not a salt of its own.
    EXPECT_FALSE(firstCommitment.empty());
    EXPECT_EQ(FirstCommitment(complete), firstCommitment);
    EXPECT_NE(FirstCommitment(complete), FirstCommitment(expected));
    const fs::path completeFile = scratch.path / "complete.jsonl";
    std::ofstream(completeFile) << complete;
    const Outcome verified = RunBinary({"verify", completeFile.string()}, scratch.path / "verify.out");
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
    EXPECT_NE(verified.out.find("fair: 1; differ: 0"), std::string::npos) << verified.out;
    // A prize a last kill may have cut short is settled at the next start.
    RunBinary({"sim", "--resume", "--data-dir", killedDir.string()}, scratch.path / "settle.out");
    RunBinary({"sim", "--resume", "--data-dir", wholeDir.string()}, scratch.path / "settle.out");
    EXPECT_EQ(ReadCoins(killedDir), ReadCoins(wholeDir));
}

}  // namespace
