#pragma once
#include <memory>

#include "FileAnalyticsClient.h"
#include "HttpBackendClient.h"

// Analytics when the app talks to a callbreak-server: each event goes to the
// local file as always and, once the back-end is logged in, to the server's
// /v1/events (an event before the login, or while offline, stays local only).
class ServerAnalyticsClient : public FileAnalyticsClient {
public:
    explicit ServerAnalyticsClient(std::shared_ptr<HttpBackendClient> backend) : backend(std::move(backend)) {}
    void LogEvent(const std::string& name) override {
        FileAnalyticsClient::LogEvent(name);
        if (backend) backend->PostEvent(name);
    }

private:
    std::shared_ptr<HttpBackendClient> backend;
};
