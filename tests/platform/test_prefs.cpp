/*
 * Checks that the integer store in Prefs keeps its values in a JSON file through reopening,
 * damaged content and a killed process. Prefs is process-wide state, so the fixture closes it
 * around each test and gives each one its own folder. Most tests write through Prefs or put bad
 * text straight into the file, open it again, and look at the values, the log and the names left
 * in the folder. The last test forks a writer, kills it and compares the file with the writes it
 * had acknowledged.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "ForkedChild.h"
#include "ScratchFolder.h"
#include "platform/AppContext.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Prefs.h"

namespace fs = std::filesystem;

namespace {
// The temporary stream closes, and so flushes, at the end of the statement; the text is in the
// file before the next line opens it. Binary mode keeps the bytes as given for the later
// comparison.
void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

int ErrorCount(const LogCapture& log) {
    int n = 0;
    for (const auto& line : log.Lines()) n += line.level == LogLevel::Error ? 1 : 0;
    return n;
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        AppContext::InstallFresh();
        Prefs::Close();
    }
    // Runs before the fixture's members are destroyed, so the store lets go of its file while dir
    // still exists.
    void TearDown() override { Prefs::Close(); }
    // Must stay declared above file, whose initializer uses it.
    ScratchFolder dir;
    fs::path file = dir / "prefs.json";
};
}  // namespace

TEST_F(PrefsTest, ValuesWrittenThroughAreReadBackAfterReopening) {
    Prefs::Open(file);
    Prefs::SetInt("CoinKey", 2000);
    Prefs::SetInt("SoundKey", 0);
    Prefs::SetInt("IsCallBreak", -7);
    Prefs::SetInt("CoinKey", 1900);
    Prefs::DeleteKey("IsCallBreak");
    Prefs::Close();
    // Closing empties the store in memory, which proves that the values read below come from the
    // file.
    EXPECT_FALSE(Prefs::HasKey("CoinKey"));

    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 1900);
    EXPECT_TRUE(Prefs::HasKey("SoundKey"));
    // The default differs from the stored 0, so a value that was lost would show up as 1.
    EXPECT_EQ(Prefs::GetInt("SoundKey", 1), 0);
    EXPECT_FALSE(Prefs::HasKey("IsCallBreak"));
    EXPECT_EQ(Prefs::GetInt("IsCallBreak", 5), 5);
    EXPECT_EQ(Prefs::FilePath(), file);
    EXPECT_EQ(dir.CountStartingWith("prefs.json.tmp"), 0);
}

TEST_F(PrefsTest, DeleteAllEmptiesTheFileToo) {
    Prefs::Open(file);
    Prefs::SetInt("a", 1);
    Prefs::DeleteAll();
    Prefs::Open(file);
    EXPECT_FALSE(Prefs::HasKey("a"));
    // The file is still there and holds an empty JSON object; it is neither deleted nor left
    // blank.
    EXPECT_EQ(nlohmann::json::parse(ReadText(file)), nlohmann::json::object());
}

TEST_F(PrefsTest, WithoutAFileValuesLiveInMemoryOnly) {
    Prefs::SetInt("a", 3);
    EXPECT_EQ(Prefs::GetInt("a"), 3);
    EXPECT_EQ(Prefs::FilePath(), fs::path());
    EXPECT_EQ(dir.CountStartingWith(""), 0);
}

TEST_F(PrefsTest, AMissingFileIsAnEmptyStoreWithoutComplaint) {
    LogCapture log;
    Prefs::Open(file);
    EXPECT_FALSE(Prefs::HasKey("CoinKey"));
    EXPECT_TRUE(log.Lines().empty());
    // Opening alone creates nothing.
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(PrefsTest, ACorruptFileIsMovedAsideWithOneErrorNamingBothFilesAndTheStoreStartsEmpty) {
    // Valid JSON is not enough: the root must be an object and its values integers that fit, so
    // 1.5 and 99999999999 condemn the whole file just as a torn write does.
    const std::vector<std::string> badContents = {
        "{\"CoinKey\": 20",        // torn write
        "",                        // empty file
        "not json at all",
        "[1, 2, 3]",               // not an object
        "{\"CoinKey\": \"2000\"}",  // text value
        "{\"CoinKey\": 1.5}",
        "{\"CoinKey\": 99999999999}",  // beyond 32 bits
        "{\"CoinKey\": null}",
    };
    for (const auto& content : badContents) {
        SCOPED_TRACE(content);
        // A new folder for each content, so the count of files moved aside is 1 every time and not
        // a running total.
        ScratchFolder folder;
        fs::path prefs = folder / "prefs.json";
        WriteText(prefs, content);
        LogCapture log;
        Prefs::Open(prefs);
        EXPECT_FALSE(Prefs::HasKey("CoinKey"));
        ASSERT_EQ(folder.CountStartingWith("prefs.json.corrupt-"), 1);
        fs::path aside;
        for (const auto& entry : fs::directory_iterator(folder.path))
            if (entry.path().filename().string().rfind("prefs.json.corrupt-", 0) == 0) aside = entry.path();
        EXPECT_EQ(ReadText(aside), content);
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        const auto& line = lines[0];
        EXPECT_EQ(line.level, LogLevel::Error);
        EXPECT_NE(line.text.find(prefs.string()), std::string::npos) << line.text;
        EXPECT_NE(line.text.find(aside.string()), std::string::npos) << line.text;

        Prefs::SetInt("CoinKey", 2000);
        // The same LogCapture covers this second open. One error in total means that SetInt
        // replaced the bad file with one that loads without complaint.
        Prefs::Open(prefs);
        EXPECT_EQ(Prefs::GetInt("CoinKey"), 2000);
        EXPECT_EQ(ErrorCount(log), 1);
    }
}

TEST_F(PrefsTest, AFileThatCannotBeReadIsMovedAsideAsWell) {
    fs::create_directory(file);  // a folder where the file should be
    LogCapture log;
    Prefs::Open(file);
    EXPECT_EQ(ErrorCount(log), 1);
    EXPECT_EQ(dir.CountStartingWith("prefs.json.corrupt-"), 1);
    // The write works only if the folder has really been moved away, since a file cannot take the
    // name while it is there.
    Prefs::SetInt("a", 1);
    Prefs::Open(file);
    EXPECT_EQ(Prefs::GetInt("a"), 1);
}

TEST_F(PrefsTest, TwoCorruptFilesInTheSameSecondAreBothKept) {
    WriteText(file, "garbage one");
    Prefs::Open(file);
    WriteText(file, "garbage two");
    Prefs::Open(file);
    // If both got the same name, the second would replace the first and the count would be 1.
    EXPECT_EQ(dir.CountStartingWith("prefs.json.corrupt-"), 2);
}

namespace {
// Five keys in rotation, so values soon overwrite earlier ones: 7 and 12 both go to "key2".
std::string KeyFor(int i) { return "key" + std::to_string(i % 5); }

// Sets values in a loop, acknowledging each completed SetInt over the pipe, until killed.
[[noreturn]] void RunWriterChild(const fs::path& file, int firstValue, int ackFd) {
    Prefs::Open(file);
    for (int i = firstValue; i < firstValue + 100000; ++i) {
        Prefs::SetInt(KeyFor(i), i);
        // Sent only after SetInt has returned, so a number in the pipe stands for a finished
        // write. _exit leaves without running the exit handlers copied from the test process.
        if (::write(ackFd, &i, sizeof i) != sizeof i) ::_exit(1);
    }
    ::_exit(0);
}
}  // namespace

TEST_F(PrefsTest, EveryAcknowledgedValueSurvivesAKillAtAnyMoment) {
    std::mt19937 rng(20261223);
    std::map<std::string, int> expected;
    int nextValue = 0;
    for (int round = 0; round < 200; ++round) {
        ForkedChild child([&](int ackFd) { RunWriterChild(file, nextValue, ackFd); });
        ASSERT_TRUE(child.Started());
        // Waits for 0 to 5 acknowledgements. nextValue - 1 is the answer when none arrive, which
        // makes the range replayed below empty.
        int lastAcked = child.ReadAcks(static_cast<int>(rng() % 6), nextValue - 1);
        // Spreads the kill over different points inside a write; volatile keeps the compiler from
        // removing the empty loop.
        volatile unsigned spin = rng() % 20000;
        while (spin > 0) spin = spin - 1;
        child.Kill();
        // Numbers written before the kill may still sit in the pipe. Left unread, they would count
        // as unacknowledged and the expected values would be too old.
        lastAcked = child.DrainAcks(lastAcked);
        for (int i = nextValue; i <= lastAcked; ++i) expected[KeyFor(i)] = i;
        // The child writes one value at a time, so at most this one can be in the file without an
        // acknowledgement. After acknowledgements up to 12, only 13 is in doubt, and its key may
        // hold either the old value or 13.
        const int inFlight = lastAcked + 1;

        LogCapture log;
        Prefs::Open(file);
        ASSERT_EQ(ErrorCount(log), 0) << "round " << round;
        for (const auto& [key, want] : expected) {
            int got = Prefs::GetInt(key, -1);
            bool committedInFlight = key == KeyFor(inFlight) && got == inFlight;
            ASSERT_TRUE(got == want || committedInFlight) << "round " << round << " key " << key << " got " << got;
        }
        // If the doubtful write did land, it becomes the expected value, because later rounds
        // start from this file.
        if (Prefs::GetInt(KeyFor(inFlight), -1) == inFlight) expected[KeyFor(inFlight)] = inFlight;
        Prefs::Close();
        // Skips the doubtful number, so the next child never writes it again and a value found
        // later belongs to one round only.
        nextValue = inFlight + 1;
    }
}
