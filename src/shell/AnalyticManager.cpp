/*
 * Runs the analytics client's dependency check at start and gates LogEvent on a shared flag that
 * only an Available answer sets.
 */
#include "AnalyticManager.h"

#include "platform/Engine.h"
#include "platform/KeptInstance.h"
#include "platform/Log.h"
#include "services/AnalyticsClient.h"

void AnalyticManager::Awake() { KeepSingleInstance(instance(), this); }

void AnalyticManager::Start() {
    if (instance().get() != this) return;  // a duplicate waiting for its destruction
    InItFirebase();
}

void AnalyticManager::InItFirebase() {
    auto ready = isFirebeseAnalyticsReady;
    AnalyticsClient::Current()->CheckAndFixDependenciesAsync([ready](DependencyStatus status) {
        // Any other status leaves the flag false with no second check, so LogEvent goes on
        // dropping events.
        if (status != DependencyStatus::Available) return;
        Log::Info("Firebase Ready");
        ready->store(true);
    });
}

void AnalyticManager::LogEvent(const std::string& _eventName) {
    if (!isFirebeseAnalyticsReady->load()) return;
    AnalyticsClient::Current()->LogEvent(_eventName);
}
