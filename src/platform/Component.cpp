/*
 * Forwards a component's requests to the engine's activation, routine and delayed call services,
 * passing itself as the owner of each routine and call.
 */
#include "Component.h"

#include "Engine.h"
#include "EngineInternal.h"
#include "SceneObject.h"

Component::~Component() = default;

Transform* Component::transform() const { return owner ? owner->transform() : nullptr; }

void Component::SetEnabled(bool value) {
    // Setting the same value again must not report an activation change.
    if (enabledFlag == value) return;
    enabledFlag = value;
    if (owner) Engine::ActivationChanged(owner);
}

bool Component::isActiveAndEnabled() const {
    return enabledFlag && !destroyed && owner && owner->activeInHierarchy();
}

void Component::StartRoutine(Routine routine) {
    // Release hands the coroutine over, so from here it must be either destroyed or passed to
    // Routines; returning without doing so would leak it.
    auto handle = routine.Release();
    if (!handle) return;
    if (destroyed || !owner || !owner->activeInHierarchy()) {
        handle.destroy();
        return;
    }
    Routines::Start(this, handle);
}


void Component::Invoke(const std::string& name, double delay, std::function<void()> fn) {
    Invokes::Add(this, name, Engine::Time() + delay, std::move(fn));
}

void Component::CancelInvoke(const std::string& name) { Invokes::Cancel(this, name); }

bool Component::IsInvoking(const std::string& name) const { return Invokes::Has(this, name); }
