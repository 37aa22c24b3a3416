/*
 * Answers the dependency check through the main-thread queue, and records each event first as a
 * JSON line in a local file, then through the back-end client. The two are independent: a failed
 * append is logged and the server send still happens.
 */
#include "WebAnalyticsClient.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/SafeFile.h"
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
    const std::string line = nlohmann::json{{"time", time}, {"event", name}}.dump() + "\n";
    const auto file = DataDir::File("analytics.jsonl");
    const int fd = SafeFile::OpenForAppend(file);
    // A failed open and a short write both count as not written.
    const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!written) Log::Error("Analytics: could not append to " + file.string());
    // The server is optional, and SendEvent itself drops events while there is no login.
    if (server) server->SendEvent(name);
}
