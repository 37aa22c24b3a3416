/*
 * Keeps the app's analytics client in a slot built on first access, so static initialisation order
 * does not matter; its factory makes a FileAnalyticsClient.
 */
#include "AnalyticsClient.h"

#include "FileAnalyticsClient.h"
#include "platform/ServiceSlot.h"

namespace {
ServiceSlot<AnalyticsClient>& Slot() {
    static ServiceSlot<AnalyticsClient> slot([]() -> std::shared_ptr<AnalyticsClient> { return std::make_shared<FileAnalyticsClient>(); });
    return slot;
}
}  // namespace

AnalyticsClient* AnalyticsClient::Current() { return Slot().Current(); }

void AnalyticsClient::Install(std::shared_ptr<AnalyticsClient> client) { Slot().Install(std::move(client)); }
