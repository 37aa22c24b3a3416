/*
 * Clears the notifications left by earlier runs and schedules the configured reminders again,
 * counted from now. Awake settles which instance stays, and Start then sets up the channels before
 * the reminders, since each reminder names the channel it is sent on.
 */
#include "NotificationManager.h"

#include <algorithm>

#include <chrono>

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/KeptInstance.h"
#include "services/NotificationService.h"

NotificationManager::NotificationManager(std::vector<NotificationInfo> reminders)
    : notificationList(std::move(reminders)) {}

void NotificationManager::Awake() { KeepSingleInstance(instance(), this); }

void NotificationManager::Start() {
    if (instance().get() != this) return;  // a duplicate waiting for its destruction
    SetupNotificationChannel();
    SetupNotification();
}

void NotificationManager::SetupNotificationChannel() {
    NotificationService* service = NotificationService::Current();
    // Clearing comes before scheduling, so a restart moves the reminders forward instead of adding
    // a second copy of them.
    service->CancelAllScheduledNotifications();
    service->CancelAllDisplayedNotifications();
    for (const auto& entry : notificationList)
        service->RegisterNotificationChannel(
            {entry.NotificationChannelId, "Default Channel", "Generic notifications", Importance::Default});
}

void NotificationManager::SetupNotification() {
    for (const auto& entry : notificationList)
        SendNotification(entry.NotificationTittle, entry.NotificationText, entry.NotificationSendingTime,
                         entry.NotificationChannelId);
}

// The time counts days and is held to 0 through 36500: 3 gives a moment 72 hours from now, and -2
// becomes 0, which is the present moment.
void NotificationManager::SendNotification(const std::string& title, const std::string& text, int time,
                                           const std::string& channelId) {
    Notification notification;
    notification.title = title;
    notification.text = text;
    // At most a hundred years ahead, well inside what the clock can hold.
    notification.fireTime = Device::Now() + std::chrono::hours(24) * std::clamp(time, 0, 36500);
    NotificationService::Current()->SendNotification(notification, channelId);
}
