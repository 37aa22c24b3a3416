/*
 * Checks how a notification manager turns its list of reminders into calls on the platform's
 * notification service. On its first frame it cancels what is scheduled and displayed, registers
 * channels, then sends each reminder with a fire time counted from the start. The tests fix the
 * device clock where times matter and read the results from the fixture's recording service.
 */
#include <chrono>

#include "ShellFixture.h"

namespace {
using std::chrono::hours;

class NotificationManagerTest : public ShellTest {
protected:
    // Both reminders use one channel id and differ in the delay, which is counted in days: 1 and
    // 3.
    static std::vector<NotificationInfo> TwoOnOneChannel() {
        return {{"reminders", "Come back", "Your table waits", 1, "icon"},
                {"reminders", "We miss you", "Three days already", 3, "icon"}};
    }
};

TEST_F(NotificationManagerTest, AStartCancelsEverythingThenRegistersAndSchedulesInListOrder) {
    Device::SetNowForTests(std::chrono::system_clock::time_point(hours(1000)));
    Make<NotificationManager>("NotificationManager", TwoOnOneChannel());
    host.Step();
    // Registration runs once for each reminder, not once for each channel. The two calls carry the
    // same id, so a single channel remains.
    EXPECT_EQ(notifications->journal,
              (std::vector<std::string>{"CancelAllScheduledNotifications", "CancelAllDisplayedNotifications",
                                        "RegisterNotificationChannel", "RegisterNotificationChannel",
                                        "SendNotification", "SendNotification"}));
    ASSERT_EQ(notifications->channels.size(), 1u);
    EXPECT_EQ(notifications->channels[0].id, "reminders");
    EXPECT_EQ(notifications->channels[0].name, "Default Channel");
    EXPECT_EQ(notifications->channels[0].description, "Generic notifications");
    EXPECT_EQ(notifications->channels[0].importance, Importance::Default);
    ASSERT_EQ(notifications->scheduled.size(), 2u);
    // Fire times are the start plus whole days: 1000 + 1 * 24 = 1024 hours and 1000 + 3 * 24 =
    // 1072 hours.
    EXPECT_EQ(notifications->scheduled[0].notification.fireTime.time_since_epoch(), hours(1024));
    EXPECT_EQ(notifications->scheduled[1].notification.fireTime.time_since_epoch(), hours(1072));
    EXPECT_EQ(notifications->scheduled[1].notification.title, "We miss you");
    EXPECT_EQ(notifications->scheduled[1].channelId, "reminders");
    EXPECT_TRUE(notifications->scheduled[0].notification.smallIcon.empty());
}

TEST_F(NotificationManagerTest, ASecondStartReschedulesFromTheNewStart) {
    Device::SetNowForTests(std::chrono::system_clock::time_point(hours(1000)));
    Make<NotificationManager>("NotificationManager", TwoOnOneChannel());
    host.Step();
    notifications->displayed.push_back(notifications->scheduled[0]);  // a reminder sitting in the tray
    Restart();
    Device::SetNowForTests(std::chrono::system_clock::time_point(hours(1010)));
    Make<NotificationManager>("NotificationManager", TwoOnOneChannel());
    host.Step();
    EXPECT_TRUE(notifications->displayed.empty());
    ASSERT_EQ(notifications->scheduled.size(), 2u);
    // The delays count from the second start at hour 1010: 1010 + 24 = 1034 and 1010 + 72 = 1082.
    // Two entries in total mean that the times from the first start, 1024 and 1072, are gone.
    EXPECT_EQ(notifications->scheduled[0].notification.fireTime.time_since_epoch(), hours(1034));
    EXPECT_EQ(notifications->scheduled[1].notification.fireTime.time_since_epoch(), hours(1082));
}

TEST_F(NotificationManagerTest, OnlyTheSurvivingInstanceActsAndOnlyOnce) {
    Make<NotificationManager>("NotificationManager", TwoOnOneChannel());
    host.Step();
    Make<NotificationManager>("Copy", TwoOnOneChannel());
    host.RunFor(1);
    // Two sends are one for each reminder of the first instance. A second acting instance would
    // make it four and raise the cancel count to two.
    EXPECT_EQ(notifications->sendCount, 2);
    EXPECT_EQ(notifications->cancelScheduledCount, 1);
}

TEST_F(NotificationManagerTest, AnEmptyListCancelsEverythingAndSchedulesNothing) {
    // An entry from an earlier run, so the empty result shows a cancel and not just that nothing
    // was added.
    notifications->scheduled.push_back({1, "old", {}});
    Make<NotificationManager>("NotificationManager");
    host.Step();
    EXPECT_TRUE(notifications->scheduled.empty());
    EXPECT_EQ(notifications->registerCount, 0);
}
}  // namespace
