/*
 * Hands out the process's one notification service from a lazily built slot, whose factory
 * supplies a FileNotificationService.
 */
#include "NotificationService.h"

#include "FileNotificationService.h"
#include "platform/ServiceSlot.h"

namespace {
// Built on the first call, so it is ready even for callers running during static initialization.
ServiceSlot<NotificationService>& Slot() {
    static ServiceSlot<NotificationService> slot([]() -> std::shared_ptr<NotificationService> { return std::make_shared<FileNotificationService>(); });
    return slot;
}
}  // namespace

NotificationService* NotificationService::Current() { return Slot().Current(); }

void NotificationService::Install(std::shared_ptr<NotificationService> service) { Slot().Install(std::move(service)); }
