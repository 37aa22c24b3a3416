/*
 * Parks the dependency callback until the test supplies a status, then runs it off the calling
 * thread.
 */
#include "FakeAnalyticsClient.h"

#include <thread>

void FakeAnalyticsClient::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) {
    ++checkCount;
    pending = std::move(onComplete);
}

void FakeAnalyticsClient::CompleteCheck(DependencyStatus status) {
    auto done = std::move(pending);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    pending = nullptr;
    if (!done) return;
    std::thread worker([done, status] { done(status); });
    worker.join();
}
