#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

enum class Importance { None, Low, Default, High };

// A notification channel as registered with the service.
struct NotificationChannel {
    std::string id;
    std::string name;
    std::string description;
    Importance importance = Importance::Default;
};

// A notification to post at fireTime.
struct Notification {
    std::string title;
    std::string text;
    std::chrono::system_clock::time_point fireTime;
    std::string smallIcon;  // empty: the app's default icon
};

// A notification the service holds, with its channel and id.
struct ScheduledNotification {
    int id = 0;
    std::string channelId;
    Notification notification;
};

// The device's local notification service.
class NotificationService {
public:
    virtual ~NotificationService() = default;
    virtual void CancelAllScheduledNotifications() = 0;
    virtual void CancelAllDisplayedNotifications() = 0;
    virtual void RegisterNotificationChannel(const NotificationChannel& channel) = 0;
    // Schedules the notification on the channel; returns its id.
    virtual int SendNotification(const Notification& notification, const std::string& channelId) = 0;

    // The installed service (a file service in the data folder until one is installed).
    static NotificationService* Current();
    // Null installs a fresh file service.
    static void Install(std::shared_ptr<NotificationService> service);
};
