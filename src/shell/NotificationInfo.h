#pragma once
#include <string>

// A reminder: posted NotificationSendingTime days after the app's last start.
struct NotificationInfo {
    std::string NotificationChannelId;
    std::string NotificationTittle;
    std::string NotificationText;
    int NotificationSendingTime = 1;
    std::string NotificationIcon;
};
