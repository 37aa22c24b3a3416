/*
 * Checks that small app files are read, appended to and saved only as ordinary files, whatever
 * else has been planted at their path. Each test works in a scratch folder, plants something
 * there, calls SafeFile or Prefs and then looks at the result on disk. The victim file stands for
 * data elsewhere: its text must be unchanged after each attempt to write through a link. The read
 * limit comes from the configuration, so the fixture loads that before a test runs.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "ScratchFolder.h"
#include "platform/AppContext.h"
#include "platform/Config.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;

namespace {
// The temporary stream is closed at the end of the statement, so the text is in the file when this
// returns.
void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Things planted at a path where the app expects a small regular file of its own.
struct Planted {
    std::string name;
    std::function<void(const fs::path&, const fs::path& victim)> make;
};

const std::vector<Planted>& PlantedThings() {
    // The last entry holds 5000 bytes, above the limit of 4096 that SetUp configures; with a
    // higher limit it would be an ordinary readable file.
    static const std::vector<Planted> things = {
        {"FIFO", [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0644); }},
        {"link to /dev/zero", [](const fs::path& p, const fs::path&) { fs::create_symlink("/dev/zero", p); }},
        {"link to another file", [](const fs::path& p, const fs::path& victim) { fs::create_symlink(victim, p); }},
        {"folder", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }},
        {"file over the size cap", [](const fs::path& p, const fs::path&) { WriteText(p, std::string(5000, ' ')); }},
    };
    return things;
}

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        AppContext::InstallFresh();
        Prefs::Close();
        WriteText(dir / "config.json", R"({"file.maxReadBytes": 4096})");
        Config::Load(dir / "config.json");
        // A failure here skips the test body, since the size case means nothing without this
        // limit.
        ASSERT_EQ(SafeFile::ReadLimit(), 4096u);
        WriteText(victim, "victim");
    }
    void TearDown() override {
        Prefs::Close();
        Config::Reset();
    }
    // Must stay above victim, whose initializer uses it.
    ScratchFolder dir;
    fs::path victim = dir / "victim.txt";
};
}  // namespace

TEST_F(SafeFileTest, ReadsAndAppendsRefuseAnythingButASmallRegularFileWithoutBlocking) {
    for (const auto& thing : PlantedThings()) {
        SCOPED_TRACE(thing.name);
        // A fresh folder for each kind keeps the count of set-aside files at exactly one.
        ScratchFolder folder;
        const fs::path file = folder / "prefs.json";
        thing.make(file, victim);
        // A plain blocking open of the FIFO would wait for a writer, and /dev/zero has no end, so
        // a missing check shows itself here as a hang.
        auto read = SafeFile::Read(file);
        EXPECT_EQ(read.status, SafeFile::ReadStatus::Unreadable);
        EXPECT_NE(read.error.find(file.string()), std::string::npos) << read.error;
        EXPECT_TRUE(read.content.empty());
        // The oversized file is left out because it is still a regular file; the append check here
        // is about the kind of file.
        if (thing.name != "file over the size cap") {
            std::string why;
            int fd = SafeFile::OpenForAppend(file, &why);
            EXPECT_LT(fd, 0);
            if (fd >= 0) ::close(fd);
            EXPECT_FALSE(why.empty());
        }
        // The preferences set the thing aside and start empty; nothing reaches the link's target.
        LogCapture log;
        Prefs::Open(file);
        Prefs::SetInt("CoinKey", 7);
        EXPECT_EQ(folder.CountStartingWith("prefs.json.corrupt-"), 1);
        Prefs::Close();
        // Reopening makes the 7 come from disk, which shows that the path now holds a usable file
        // and not just a value in memory.
        Prefs::Open(file);
        EXPECT_EQ(Prefs::GetInt("CoinKey"), 7);
        EXPECT_EQ(ReadText(victim), "victim");
    }
}

TEST_F(SafeFileTest, SavesGoThroughAFreshTemporaryFileNeverThroughAPlantedOne) {
    const fs::path file = dir / "prefs.json";
    // A save that used this fixed name would write through the link into the victim. The FIFO
    // beside it occupies a name with a suffix.
    fs::create_symlink(victim, dir / "prefs.json.tmp");
    ::mkfifo((dir / "prefs.json.tmp-AAAAAA").c_str(), 0644);
    for (int i = 0; i < 20; ++i) {
        std::string error;
        ASSERT_TRUE(SafeFile::WriteAtomically(file, "{\"n\":" + std::to_string(i) + "}", &error)) << error;
    }
    EXPECT_EQ(ReadText(file), "{\"n\":19}");
    EXPECT_EQ(ReadText(victim), "victim");
    EXPECT_TRUE(fs::is_symlink(dir / "prefs.json.tmp"));
    EXPECT_EQ(dir.CountStartingWith("prefs.json.tmp"), 2);  // only the two planted ones
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SafeFileTest, UnreadablePreferenceValuesAreSetAsideAndEveryGoodKeyIsKept) {
    struct Case {
        std::string content;
        std::map<std::string, int> kept;
        std::vector<std::string> lost;
    };
    // In the second row 1.5 is not whole, 99999999999 is beyond a 32-bit int and null is no
    // number, while the negative -2 is kept. The third row has nothing to lose, so it must leave
    // no copy and no log line.
    const std::vector<Case> cases = {
        {R"({"CoinKey":9000,"Volume":"loud"})", {{"CoinKey", 9000}}, {"Volume"}},
        {R"({"a":1,"b":1.5,"c":-2,"d":99999999999,"e":null})", {{"a", 1}, {"c", -2}}, {"b", "d", "e"}},
        {R"({"CoinKey":1900})", {{"CoinKey", 1900}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        ScratchFolder folder;
        const fs::path file = folder / "prefs.json";
        WriteText(file, c.content);
        LogCapture log;
        Prefs::Open(file);
        // The fallback of -999 matches none of the kept values, so a missing key can't pass for a
        // kept one.
        for (const auto& [key, value] : c.kept) EXPECT_EQ(Prefs::GetInt(key, -999), value) << key;
        for (const auto& key : c.lost) EXPECT_FALSE(Prefs::HasKey(key)) << key;
        EXPECT_EQ(ReadText(file), c.content);  // the file itself stays until the next save
        // One copy and one log line for the whole file, not for each key: the row that loses b, d
        // and e still gives one of each, and that line names all three.
        EXPECT_EQ(folder.CountStartingWith("prefs.json.corrupt-"), c.lost.empty() ? 0 : 1);
        EXPECT_EQ(log.Lines().size(), c.lost.empty() ? 0u : 1u);
        for (const auto& line : log.Lines())
            for (const auto& key : c.lost) EXPECT_NE(line.text.find('"' + key + '"'), std::string::npos) << line.text;
        Prefs::Close();
    }
}
