/*
 * Checks a notification service that keeps its channels and notifications in a JSON file. The
 * fixture sets the device clock to hour 1000 since the epoch, and a notification counts as
 * scheduled or shown depending on whether that clock has passed its fire time. Several tests open
 * a second service on the same file to see what reached the disk. Files with unusable content are
 * moved aside, which the tests detect by file name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/EngineFixture.h"
#include "platform/ScratchFolder.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "services/FileNotificationService.h"

namespace {
using std::chrono::hours;
using Clock = std::chrono::system_clock;

class FileNotificationTest : public FreshWorldTest {
protected:
    void SetUp() override {
        FreshWorldTest::SetUp();
        folder = scratch.path;
        file = folder / "notifications.json";
        Device::SetNowForTests(Clock::time_point(hours(1000)));
    }
    // Hours count from the epoch, not from now: At(1024) fires 24 hours after the fixture's clock.
    static Notification At(int hour, std::string title) {
        return {std::move(title), "text", Clock::time_point(hours(hour)), ""};
    }
    // With position 0, rfind matches only at the start of the name, so whatever follows the prefix
    // is accepted; the live notifications.json does not match.
    int CountAside() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().filename().string().rfind("notifications.json.corrupt", 0) == 0 ? 1 : 0;
        return n;
    }
    ScratchFolder scratch;
    std::filesystem::path folder;
    std::filesystem::path file;
};

TEST_F(FileNotificationTest, TheScheduleIsKeptInTheFileAcrossRuns) {
    {
        FileNotificationService service(file);
        service.RegisterNotificationChannel({"c", "Default Channel", "Generic notifications", Importance::Default});
        service.RegisterNotificationChannel({"c", "Default Channel", "Generic notifications", Importance::Default});
        service.SendNotification(At(1024, "one"), "c");
        service.SendNotification(At(1072, "three"), "c");
    }
    FileNotificationService reopened(file);
    ASSERT_EQ(reopened.Channels().size(), 1u);  // registering again keeps one channel
    const auto scheduled = reopened.Scheduled();
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_EQ(scheduled[1].notification.title, "three");
    EXPECT_EQ(scheduled[1].notification.fireTime, Clock::time_point(hours(1072)));
    // Ids continue above the stored ones after a reopen, so they do not start over with each run.
    EXPECT_GT(reopened.SendNotification(At(2000, "later"), "c"), scheduled[1].id);
}

TEST_F(FileNotificationTest, OnlyACallThatChangesTheScheduleRewritesTheFile) {
    // Comparing inode numbers works because a rewrite puts a new file in place of the old one;
    // writing into the existing file would go unnoticed. Zero means the file is missing.
    auto inode = [this] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    {
        FileNotificationService service(file);
        service.RegisterNotificationChannel({"c", "Default Channel", "Generic notifications", Importance::Default});
        const ino_t written = inode();
        ASSERT_NE(written, ino_t{0});
        service.RegisterNotificationChannel({"c", "Default Channel", "Generic notifications", Importance::Default});
        service.CancelAllScheduledNotifications();  // nothing to cancel
        EXPECT_EQ(inode(), written);
        service.SendNotification(At(1024, "one"), "c");
        EXPECT_NE(inode(), written);
    }
    // A reopened service knows what the file holds: an unchanged call leaves it alone.
    const ino_t before = inode();
    FileNotificationService reopened(file);
    // Hour 1024 is still ahead of the clock, so nothing is shown yet, and neither this call nor
    // the reopening may write.
    reopened.CancelAllDisplayedNotifications();
    EXPECT_EQ(inode(), before);
    ASSERT_EQ(reopened.Scheduled().size(), 1u);
    reopened.CancelAllScheduledNotifications();
    EXPECT_NE(inode(), before);
    EXPECT_TRUE(FileNotificationService(file).Scheduled().empty());
}

// Moving the clock to 1030 is enough to turn the notification of hour 1024 from scheduled to
// shown; the one of hour 1100 is still scheduled, so the first cancel removes only that one.
TEST_F(FileNotificationTest, CancellingSeparatesScheduledFromShownNotifications) {
    FileNotificationService service(file);
    service.SendNotification(At(1024, "due tomorrow"), "c");
    Device::SetNowForTests(Clock::time_point(hours(1030)));  // it has fired: shown
    service.SendNotification(At(1100, "still ahead"), "c");
    service.CancelAllScheduledNotifications();
    ASSERT_EQ(service.Displayed().size(), 1u);
    EXPECT_TRUE(service.Scheduled().empty());
    service.CancelAllDisplayedNotifications();
    EXPECT_TRUE(service.Displayed().empty());
}

TEST_F(FileNotificationTest, ACorruptFileIsMovedAsideWithAClearErrorAndTheServiceWorks) {
    // In turn: broken JSON, valid JSON that is not an object, and an entry whose id has the wrong
    // type.
    for (const char* content : {"{not json", "[1, 2]", "{\"channels\": [], \"notifications\": [{\"id\": \"x\"}]}"}) {
        SCOPED_TRACE(content);
        // The temporary stream closes at the end of the statement, so the content is written
        // before the service opens the file.
        std::ofstream(file) << content;
        LogCapture log;
        FileNotificationService service(file);
        service.SendNotification(At(1024, "fresh"), "c");
        bool clearError = false;
        for (const auto& line : log.Lines())
            clearError = clearError || (line.level == LogLevel::Error && line.text.find("moved it aside") != std::string::npos);
        EXPECT_TRUE(clearError);
        EXPECT_EQ(FileNotificationService(file).Scheduled().size(), 1u);
    }
    EXPECT_EQ(CountAside(), 3);
}
}  // namespace

TEST_F(FileNotificationTest, IdsAndFireTimesAtTheLimitsNeverOverflow) {
    const std::string channels = R"("channels":[{"id":"c","name":"n","description":"d","importance":2}])";
    // Takes numbers as text, so that values no C++ integer can hold get into the file.
    auto entry = [](const std::string& id, const std::string& fireTime) {
        return R"({"id":)" + id + R"(,"channel":"c","title":"t","text":"x","fireTime":)" + fireTime + "}";
    };
    struct Case {
        std::string name, content;
        bool setAside;
        std::vector<int> idsAfterTwoSends;  // the ids the two new notifications get
    };
    // Near the top of the int range numbering restarts at 1 and skips ids in use: stored id 1
    // gives 2 and 3, stored id 2147483646 gives 1 and 2. 4294967297 is 2^32 + 1 and would turn
    // into 1 if cut to 32 bits. A bad entry or channel gets the whole file set aside, while a bad
    // next id does not.
    const std::vector<Case> cases = {
        {"next id at the top", "{\"nextId\":2147483647," + channels + ",\"notifications\":[" + entry("1", "999999999") + "]}",
         false, {2, 3}},
        {"an id just below the top", "{" + channels + ",\"notifications\":[" + entry("2147483646", "999999999") + "]}",
         false, {1, 2}},
        {"an id beyond 32 bits", "{" + channels + ",\"notifications\":[" + entry("4294967297", "999999999") + "]}",
         true, {1, 2}},
        {"a fire time beyond the clock", "{" + channels + ",\"notifications\":[" + entry("5", "9223372036854775807") + "]}",
         true, {1, 2}},
        // Numbers beyond every integer (no conversion may be tried).
        {"a fire time of 1e300", "{" + channels + ",\"notifications\":[" + entry("5", "1e300") + "]}", true, {1, 2}},
        {"an id of -1e300", "{" + channels + ",\"notifications\":[" + entry("-1e300", "999999999") + "]}", true, {1, 2}},
        {"an importance of 1e300",
         R"({"channels":[{"id":"c","importance":1e300}],"notifications":[)" + entry("1", "999999999") + "]}", true, {1, 2}},
        {"a next id of 1e300", "{\"nextId\":1e300," + channels + ",\"notifications\":[" + entry("1", "999999999") + "]}",
         false, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder so that files moved aside for an earlier case are not counted.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(file) << c.content;
        LogCapture log;
        FileNotificationService service(file);
        std::vector<int> ids;
        for (int i = 0; i < 2; ++i) ids.push_back(service.SendNotification(At(2000, "new"), "c"));
        EXPECT_EQ(ids, c.idsAfterTwoSends);
        EXPECT_EQ(CountAside(), c.setAside ? 1 : 0);
        FileNotificationService again(file);
        // A file that was kept adds its one stored notification to the two new ones; one set aside
        // adds none.
        EXPECT_EQ(again.Scheduled().size(), c.setAside ? 2u : 3u);
    }
}
