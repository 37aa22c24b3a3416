#include "BackendClient.h"

#include "OfflineBackendClient.h"
#include "platform/ServiceSlot.h"

namespace {
ServiceSlot<BackendClient>& Slot() {
    static ServiceSlot<BackendClient> slot([]() -> std::shared_ptr<BackendClient> { return std::make_shared<OfflineBackendClient>(); });
    return slot;
}
}  // namespace

std::string BackendError::GenerateErrorReport() const {
    std::string report = message;
    for (const auto& [key, value] : details) report += "\n" + key + ": " + value;
    return report;
}

BackendClient* BackendClient::Current() { return Slot().Current(); }

void BackendClient::Install(std::shared_ptr<BackendClient> client) { Slot().Install(std::move(client)); }
