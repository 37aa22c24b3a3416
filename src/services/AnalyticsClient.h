#pragma once
#include <functional>
#include <memory>
#include <string>

// Outcome of the analytics client's dependency check.
enum class DependencyStatus { Available, UnavailableDisabled, UnavailableOther };

// The analytics client the app uses.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // Checks (and fixes) what the client needs; onComplete runs later, on a thread of the client.
    virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) = 0;
    // Records an event without parameters.
    virtual void LogEvent(const std::string& name) = 0;

    // The installed client (a file client in the data folder until one is installed).
    static AnalyticsClient* Current();
    // Null installs a fresh file client.
    static void Install(std::shared_ptr<AnalyticsClient> client);
};
