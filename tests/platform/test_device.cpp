/*
 * Checks the device services: the stored identifier, network reachability, opening web addresses,
 * quitting and the clock. Device caches state and reads the environment, so the fixture starts
 * each test with a fresh engine, app context and scratch data folder, and with browser launching
 * off. Calling Device::Reset inside a test stands for a restart of the program: what is on disk
 * stays and what was held in memory goes. Effects outside the process are observed through a
 * forked child or a small script in place of the real opener.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "EnvironmentGuard.h"
#include "ForkedChild.h"
#include "ScratchFolder.h"
#include "platform/AppContext.h"
#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace {
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        AppContext::InstallFresh();
        Device::Reset();
        // Keeps tests from starting a real browser; the two tests that need an opener control PATH
        // before they switch launching on.
        Device::SetLaunchBrowser(false);
        DataDir::Set(scratch.path);
    }
    void TearDown() override {
        Device::Reset();
        DataDir::Reset();
    }
    ScratchFolder scratch;
    // Declared after scratch and so destroyed before it: PATH stops naming a folder in scratch
    // before that folder is removed.
    EnvironmentGuard env;
};

bool IsHexIdentifier(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Takes the month as 1 to 12. std::tm counts years from 1900 and months from 0, so December 2026
// is stored as 126 and 11.
std::chrono::system_clock::time_point Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC whatever TZ says; mktime would shift the result by the local
    // zone.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}
}  // namespace

TEST_F(DeviceTest, TheIdentifierIsMadeOnceAndReadBackLater) {
    std::string id = Device::UniqueIdentifier();
    EXPECT_TRUE(IsHexIdentifier(id)) << id;
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    EXPECT_EQ(ReadText(scratch / "device_id"), id + "\n");
    Device::Reset();  // as a later process would: nothing cached
    EXPECT_EQ(Device::UniqueIdentifier(), id);

    ScratchFolder other;
    // There is no Device::Reset here, so a cached identifier must not be carried over to another
    // data folder.
    DataDir::Set(other.path);
    EXPECT_NE(Device::UniqueIdentifier(), id);
}

TEST_F(DeviceTest, ABadIdentifierFileIsKeptAsideAndReplacedWithANewIdentifier) {
    // Empty, too short, the right length but not hexadecimal, and hexadecimal but 40 characters
    // instead of 32.
    const std::vector<std::string> badContents = {"", "short", std::string(32, 'z'), std::string(40, 'a')};
    int kept = 0;
    for (const auto& content : badContents) {
        SCOPED_TRACE(content);
        std::ofstream(scratch / "device_id") << content;
        // Forgets the identifier cached in the round before; otherwise the bad file might not be
        // read at all.
        Device::Reset();
        LogCapture log;
        std::string id = Device::UniqueIdentifier();
        EXPECT_TRUE(IsHexIdentifier(id)) << id;
        EXPECT_EQ(log.Lines().size(), 1u);
        // The rounds share one folder, so the count has to climb from 1 to 4: a file kept aside
        // must not overwrite an earlier one.
        EXPECT_EQ(scratch.CountStartingWith("device_id.corrupt-"), ++kept);
        // The rest of the kept file's name is not known here, so the search goes by prefix and
        // content, which also proves the content unchanged.
        bool found = false;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
            found |= entry.path().filename().string().rfind("device_id.corrupt-", 0) == 0 &&
                     ReadText(entry.path()) == content;
        EXPECT_TRUE(found) << "the old identifier file is kept aside";
        Device::Reset();
        EXPECT_EQ(Device::UniqueIdentifier(), id);
    }
}

TEST_F(DeviceTest, ReachabilityStartsOnTheLocalNetworkAndCanBeChanged) {
    EXPECT_EQ(Device::InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
    Device::SetInternetReachability(NetworkReachability::NotReachable);
    EXPECT_EQ(Device::InternetReachability(), NetworkReachability::NotReachable);
    Device::Reset();
    EXPECT_EQ(Device::InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
}

TEST_F(DeviceTest, TheMachinesNetworkStateDecidesReachabilityOnceAskedFor) {
    Device::UseMachineNetworkState(true);
    EXPECT_EQ(Device::InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);  // lo is up
    // A state set by hand wins over the machine's, even while the machine's is in use.
    Device::SetInternetReachability(NetworkReachability::NotReachable);
    EXPECT_EQ(Device::InternetReachability(), NetworkReachability::NotReachable);
    // A network namespace of its own has no interface up, not even loopback.
    ForkedChild child([](int) {
        // Just the child leaves the network, so the test process keeps its own. Exit code 77 marks
        // a refused namespace, which the parent turns into a skip instead of a failure.
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        // The fork copied the NotReachable set above. Without this reset the child could report it
        // without looking at the interfaces.
        Device::Reset();
        Device::UseMachineNetworkState(true);
        _exit(Device::InternetReachability() == NetworkReachability::NotReachable ? 0 : 1);
    });
    ASSERT_TRUE(child.Started());
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no permission to make a network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DeviceTest, OnlyWebAddressesAreOpenedAndRecorded) {
    struct Case {
        std::string url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https://callbreak.example.org/store", true},
        {"http://example.org", true},
        {"HTTPS://example.org/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"https://", false},
        {"-https://example.org", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Clears the address recorded by the row before, so a refused address must leave the
        // record empty.
        Device::Reset();
        EXPECT_EQ(Device::OpenUrl(c.url), c.accepted);
        EXPECT_EQ(Device::LastOpenedUrl(), c.accepted ? c.url : "");
    }
}

TEST_F(DeviceTest, TheOpenerGetsTheAddressAsOneArgumentWithoutAShell) {
    fs::path bin = scratch / "bin";
    fs::create_directory(bin);
    fs::path opened = scratch / "opened.txt";
    {
        // The script writes the argument count and the first argument to a .part file and then
        // renames it, so the waiting loop never sees a half-written result. The inner block closes
        // the script before it is run, as Linux refuses to execute a file that is open for
        // writing.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << opened.string() << ".part'\nmv '"
               << opened.string() << ".part' '" << opened.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The folder with the script comes first so that it is found before any installed xdg-open;
    // the system folders stay because the script needs mv.
    env.Set("PATH", bin.string() + ":/usr/bin:/bin");
    // If a shell read this address, it would split it at the semicolon and run touch, which would
    // create the file "pwned".
    const std::string url = "https://example.org/a?b=1;touch${IFS}" + (scratch / "pwned").string() + "&c=$(id)";

    Device::SetLaunchBrowser(true);
    ASSERT_TRUE(Device::OpenUrl(url));
    // The opener runs as a process of its own, so its result is awaited for up to 500 times 10 ms,
    // about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadText(opened), "1\n" + url + "\n");
    EXPECT_FALSE(fs::exists(scratch / "pwned"));
    Device::SetLaunchBrowser(false);
}

TEST_F(DeviceTest, OpeningFailsWhenNoOpenerCanBeLaunched) {
    // This folder is never created, so no opener can be found on PATH.
    env.Set("PATH", (scratch / "empty").string());
    Device::SetLaunchBrowser(true);
    LogCapture log;
    EXPECT_FALSE(Device::OpenUrl("https://example.org"));
    EXPECT_EQ(log.Lines().size(), 1u);
    Device::SetLaunchBrowser(false);
}

TEST_F(DeviceTest, QuitAsksTheEngineToQuit) {
    EXPECT_FALSE(Engine::IsQuitRequested());
    Device::Quit();
    EXPECT_TRUE(Engine::IsQuitRequested());
}

TEST_F(DeviceTest, AFixedClockGivesTheLocalDateInTheCurrentZone) {
    struct Case {
        const char* zone;
        LocalDateTime expected;
    };
    // In POSIX zone strings the number is what must be added to local time to get UTC, so a minus
    // means east. 22:30 becomes 01:30 the next day with XYZ-3, and 11:30 the same day with XYZ+11.
    const std::vector<Case> cases = {
        {"UTC0", {2026, 12, 23, 22, 30, 5}},
        {"XYZ-3", {2026, 12, 24, 1, 30, 5}},  // three hours east: the next day
        {"XYZ+11", {2026, 12, 23, 11, 30, 5}},
    };
    auto fixed = Utc(2026, 12, 23, 22, 30, 5);
    Device::SetNowForTests(fixed);
    EXPECT_EQ(Device::Now(), fixed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // Changing the variable is not enough by itself: tzset makes the C library take over the
        // new zone before LocalNow is called.
        env.Set("TZ", c.zone);
        ::tzset();
        LocalDateTime now = Device::LocalNow();
        EXPECT_EQ(std::vector<int>({now.year, now.month, now.day, now.hour, now.minute, now.second}),
                  std::vector<int>({c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                                    c.expected.minute, c.expected.second}));
    }
    Device::SetNowForTests(std::nullopt);
    EXPECT_NE(Device::Now(), fixed);
    // EnvironmentGuard restores TZ but does not call tzset, so the last zone of the table is
    // cleared from the C library here.
    env.Set("TZ", std::nullopt);
    ::tzset();
}
