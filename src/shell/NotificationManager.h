#pragma once
#include <string>
#include <vector>

#include "NotificationInfo.h"
#include "platform/AppContext.h"
#include "platform/Component.h"

// Cancels every earlier notification and schedules the reminders afresh from
// the app's start. One live instance per run.
class NotificationManager : public Component {
public:
    static Ref<NotificationManager>& instance() { return AppContext::Current().Part<Ref<NotificationManager>>(); }

    explicit NotificationManager(std::vector<NotificationInfo> reminders = {});
    void Awake() override;
    // Sets up the channels and the reminders (surviving instance only, once).
    void Start() override;
    // Cancels everything and registers each entry's channel.
    void SetupNotificationChannel();
    // Schedules one notification per entry.
    void SetupNotification();
    // Schedules one notification time days from now on channelId.
    void SendNotification(const std::string& title, const std::string& text, int time, const std::string& channelId);


private:
    std::vector<NotificationInfo> notificationList;
};
