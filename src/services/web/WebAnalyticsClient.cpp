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
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Device::Now().time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char time[64];
    std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    std::ofstream out(DataDir::File("analytics.jsonl"), std::ios::app);
    out << nlohmann::json{{"time", time}, {"event", name}}.dump() << "\n";
    if (!out) Log::Error("Analytics: could not append to " + DataDir::File("analytics.jsonl").string());
    if (server) server->SendEvent(name);
}
