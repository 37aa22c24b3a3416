#pragma once
#include <filesystem>
#include <vector>

#include "NotificationService.h"

// Keeps channels and notifications in "notifications.json" in the data folder,
// written atomically after every change (a call that leaves it as it is writes nothing). Scheduled notifications whose time has
// come count as displayed. A corrupt file is moved aside with an error and the
// service starts empty.
class FileNotificationService : public NotificationService {
public:
    // An empty file means DataDir::File("notifications.json").
    explicit FileNotificationService(std::filesystem::path file = {});
    void CancelAllScheduledNotifications() override;
    void CancelAllDisplayedNotifications() override;
    void RegisterNotificationChannel(const NotificationChannel& channel) override;
    int SendNotification(const Notification& notification, const std::string& channelId) override;

    // What the service holds now (read from the file when first needed).
    const std::vector<NotificationChannel>& Channels();
    std::vector<ScheduledNotification> Scheduled();
    std::vector<ScheduledNotification> Displayed();

private:
    void EnsureLoaded();
    void Save();
    int TakeId();
    std::filesystem::path File() const;
    std::filesystem::path file;
    bool loaded = false;
    int nextId = 1;
    std::vector<NotificationChannel> channels;
    std::vector<ScheduledNotification> notifications;
    std::string saved;  // the file's text as last read or written
};
