#pragma once
#include <string>
#include <vector>

#include "services/AnalyticsClient.h"

// Test double: records events; the dependency check completes when the test says.
class FakeAnalyticsClient : public AnalyticsClient {
public:
    void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) override;
    void LogEvent(const std::string& name) override { events.push_back(name); }
    // Completes the pending check with status on a new thread, and waits for it.
    void CompleteCheck(DependencyStatus status);

    int checkCount = 0;
    std::vector<std::string> events;

private:
    std::function<void(DependencyStatus)> pending;
};
