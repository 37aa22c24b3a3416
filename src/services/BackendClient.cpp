#include "BackendClient.h"

#include "OfflineBackendClient.h"

namespace {
std::shared_ptr<BackendClient>& Installed() {
    static std::shared_ptr<BackendClient> client = std::make_shared<OfflineBackendClient>();
    return client;
}
}  // namespace

std::string BackendError::GenerateErrorReport() const {
    std::string report = message;
    for (const auto& [key, value] : details) report += "\n" + key + ": " + value;
    return report;
}

BackendClient* BackendClient::Current() { return Installed().get(); }

void BackendClient::Install(std::shared_ptr<BackendClient> client) {
    Installed() = client ? std::move(client) : std::make_shared<OfflineBackendClient>();
}
