#pragma once
#include <filesystem>
#include <mutex>
#include <thread>

#include "AnalyticsClient.h"

// Appends each event to "analytics.jsonl" in the data folder, one JSON line
// {"time": ISO-8601 UTC, "event": name}. The dependency check (that the file can
// be opened for appending) runs on the client's own thread.
class FileAnalyticsClient : public AnalyticsClient {
public:
    // An empty file means DataDir::File("analytics.jsonl"), decided at each call.
    explicit FileAnalyticsClient(std::filesystem::path file = {});
    ~FileAnalyticsClient() override;
    void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) override;
    void LogEvent(const std::string& name) override;
    // Waits for a running check to finish.
    void WaitForCheck();

private:
    std::filesystem::path File() const;
    std::filesystem::path file;
    std::thread check;
    std::mutex checkMutex;
};
