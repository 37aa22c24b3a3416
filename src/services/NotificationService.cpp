#include "NotificationService.h"

#include "FileNotificationService.h"

namespace {
std::shared_ptr<NotificationService>& Installed() {
    static std::shared_ptr<NotificationService> service = std::make_shared<FileNotificationService>();
    return service;
}
}  // namespace

NotificationService* NotificationService::Current() { return Installed().get(); }

void NotificationService::Install(std::shared_ptr<NotificationService> service) {
    Installed() = service ? std::move(service) : std::make_shared<FileNotificationService>();
}
