/*
 * Mirrors each call in plain lists: cancelling empties the matching one, sending appends to
 * scheduled, and the shared journal lets a test check the order of calls.
 */
#include "FakeNotificationService.h"

#include <algorithm>

void FakeNotificationService::CancelAllScheduledNotifications() {
    ++cancelScheduledCount;
    journal.push_back("CancelAllScheduledNotifications");
    scheduled.clear();
}

void FakeNotificationService::CancelAllDisplayedNotifications() {
    journal.push_back("CancelAllDisplayedNotifications");
    displayed.clear();
}

void FakeNotificationService::RegisterNotificationChannel(const NotificationChannel& channel) {
    ++registerCount;
    journal.push_back("RegisterNotificationChannel");
    const bool known = std::any_of(channels.begin(), channels.end(),
                                   [&](const NotificationChannel& c) { return c.id == channel.id; });
    // A repeated id is still counted and journaled above.
    if (!known) channels.push_back(channel);
}

int FakeNotificationService::SendNotification(const Notification& notification, const std::string& channelId) {
    ++sendCount;
    journal.push_back("SendNotification");
    // sendCount doubles as the id, so ids start at 1 and are not reused after a cancel.
    scheduled.push_back({sendCount, channelId, notification});
    return sendCount;
}
