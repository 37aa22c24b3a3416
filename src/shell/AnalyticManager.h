#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "platform/AppContext.h"
#include "platform/Component.h"

// Reports named events once the analytics client confirmed it is ready; earlier
// events are dropped. One live instance per run.
class AnalyticManager : public Component {
public:
    static Ref<AnalyticManager>& instance() { return AppContext::Current().Part<Ref<AnalyticManager>>(); }

    void Awake() override;
    // Starts the readiness check (surviving instance only).
    void Start() override;
    // Sends the event when ready; otherwise drops it.
    void LogEvent(const std::string& _eventName);
    bool IsReady() const { return isFirebeseAnalyticsReady->load(); }

private:
    void InItFirebase();
    // Set once from the client's thread; shared so a late check never outlives it.
    std::shared_ptr<std::atomic<bool>> isFirebeseAnalyticsReady = std::make_shared<std::atomic<bool>>(false);
};
