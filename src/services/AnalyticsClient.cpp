#include "AnalyticsClient.h"

#include "FileAnalyticsClient.h"

namespace {
std::shared_ptr<AnalyticsClient>& Installed() {
    static std::shared_ptr<AnalyticsClient> client = std::make_shared<FileAnalyticsClient>();
    return client;
}
}  // namespace

AnalyticsClient* AnalyticsClient::Current() { return Installed().get(); }

void AnalyticsClient::Install(std::shared_ptr<AnalyticsClient> client) {
    Installed() = client ? std::move(client) : std::make_shared<FileAnalyticsClient>();
}
