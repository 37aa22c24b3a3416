#include "WebAnalyticsClient.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "WebBackendClient.h"

WebAnalyticsClient::WebAnalyticsClient(std::shared_ptr<WebBackendClient> s) : server(std::move(s)) {}

void WebAnalyticsClient::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) {
    // A page has no threads of its own: the check answers at the next frame.
    MainThread::Post([onComplete = std::move(onComplete)] {
        if (onComplete) onComplete(DependencyStatus::Available);
    });
}

void WebAnalyticsClient::LogEvent(const std::string& name) {
    const std::string time = Device::UtcTimestamp();
    std::ofstream out(DataDir::File("analytics.jsonl"), std::ios::app);
    out << nlohmann::json{{"time", time}, {"event", name}}.dump() << "\n";
    if (!out) Log::Error("Analytics: could not append to " + DataDir::File("analytics.jsonl").string());
    if (server) server->SendEvent(name);
}
