#pragma once
#include <memory>

#include "services/AnalyticsClient.h"

class WebBackendClient;

// Analytics in the page: each event is a line in the data folder's analytics file
// (as on the desktop) and, while the page's back-end is logged in, goes to its server.
class WebAnalyticsClient : public AnalyticsClient {
public:
    explicit WebAnalyticsClient(std::shared_ptr<WebBackendClient> server = nullptr);
    void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) override;
    void LogEvent(const std::string& name) override;

private:
    std::shared_ptr<WebBackendClient> server;
};
