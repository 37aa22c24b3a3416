#pragma once
#include <string>
#include <vector>

#include "services/NotificationService.h"

// Test double: counts every call and keeps what was registered and scheduled.
class FakeNotificationService : public NotificationService {
public:
    void CancelAllScheduledNotifications() override;
    void CancelAllDisplayedNotifications() override;
    void RegisterNotificationChannel(const NotificationChannel& channel) override;
    int SendNotification(const Notification& notification, const std::string& channelId) override;

    int cancelScheduledCount = 0;
    int registerCount = 0;
    int sendCount = 0;
    std::vector<NotificationChannel> channels;           // distinct ids, first registration kept
    std::vector<ScheduledNotification> scheduled;        // what is scheduled now
    std::vector<ScheduledNotification> displayed;        // put here by the test
    std::vector<std::string> journal;                    // call names in order
};
