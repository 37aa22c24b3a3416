/*
 * Checks the analytics client that appends events to a file: its readiness check, which answers on
 * a thread of its own, and the JSON lines it writes. The fixture points the data directory at a
 * scratch folder, and Lines() reads the events back from there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/EngineFixture.h"
#include "platform/ScratchFolder.h"
#include "platform/DataDir.h"
#include "platform/Engine.h"
#include "services/FileAnalyticsClient.h"

namespace {
class FileAnalyticsTest : public FreshWorldTest {
protected:
    void SetUp() override {
        FreshWorldTest::SetUp();
        folder = scratch.path;
        // A client made without a path writes under the data directory, so this is what makes its
        // file the one Lines() reads.
        DataDir::Set(folder);
    }
    std::vector<nlohmann::json> Lines() {
        std::vector<nlohmann::json> lines;
        std::ifstream in(folder / "analytics.jsonl");
        // Each line is parsed alone; an event spread over two lines would throw here and fail the
        // test.
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    ScratchFolder scratch;
    std::filesystem::path folder;
};

TEST_F(FileAnalyticsTest, TheReadinessCheckCompletesOnAnotherThread) {
    FileAnalyticsClient client;
    std::atomic<bool> done{false};
    // Not atomic, so it is read only after WaitForCheck() has returned.
    std::thread::id checkThread;
    client.CheckAndFixDependenciesAsync([&](DependencyStatus status) {
        checkThread = std::this_thread::get_id();
        EXPECT_EQ(status, DependencyStatus::Available);
        done = true;
    });
    client.WaitForCheck();
    EXPECT_TRUE(done);
    EXPECT_NE(checkThread, std::this_thread::get_id());
}

TEST_F(FileAnalyticsTest, AnUnwritableFolderReportsTheClientUnavailable) {
    FileAnalyticsClient client(folder / "missing" / "deeper" / "analytics.jsonl");
    // Starts as the opposite of the expected answer, so a callback that never runs fails the test.
    DependencyStatus seen = DependencyStatus::Available;
    client.CheckAndFixDependenciesAsync([&](DependencyStatus status) { seen = status; });
    client.WaitForCheck();
    EXPECT_EQ(seen, DependencyStatus::UnavailableOther);
}

TEST_F(FileAnalyticsTest, EachEventIsOneJsonLineWithTheTimeAndTheName) {
    FileAnalyticsClient client;
    client.LogEvent("CallbreakMatchStart");
    // The quotes must be escaped in the file, or the line would not parse.
    client.LogEvent("Callbreak \"quoted\" name");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "CallbreakMatchStart");
    EXPECT_EQ(lines[1]["event"], "Callbreak \"quoted\" name");
    const std::string time = lines[0]["time"];
    // 10 characters of date, the T, 12 of time with milliseconds, and the Z.
    EXPECT_EQ(time.size(), 24u);  // 2026-12-23T10:22:00.000Z
    EXPECT_EQ(time.back(), 'Z');
}
}  // namespace
