#pragma once
#include <functional>
#include <string>

#include "Object.h"
#include "Routine.h"

class SceneObject;
class Transform;

// A behaviour attached to a scene object. Lifecycle: Awake (created) -> OnEnable
// -> Start (before its first Update) -> Update each frame -> LateUpdate (after
// every Update) -> OnDisable -> OnDestroy. OnDisable always runs before OnDestroy.
class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject* gameObject() const { return owner; }
    Transform* transform() const;

    bool enabled() const { return enabledFlag; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const;

    // Runs the routine now up to its first wait; it is stopped when this component
    // is destroyed or its object deactivated.
    void StartRoutine(Routine routine);
    // Calls fn after delay seconds under a name that CancelInvoke can use.
    void Invoke(const std::string& name, double delay, std::function<void()> fn);
    void CancelInvoke(const std::string& name);
    bool IsInvoking(const std::string& name) const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

protected:
    // False for engine components that never need Start, Update or LateUpdate.
    bool receivesFrameCalls = true;

private:
    friend class Engine;
    friend class SceneObject;
    friend struct EngineAccess;
    friend struct EngineFrame;
    SceneObject* owner = nullptr;
    bool enabledFlag = true;
    bool awoken = false;
    bool enableCalled = false;
    bool started = false;
    bool destroyed = false;
    // False when the type keeps the empty Update / LateUpdate: the phase skips it.
    bool takesUpdate = true;
    bool takesLateUpdate = true;
};

// A component the frame loop skips (no Start, Update or LateUpdate): widgets,
// renderers, colliders, audio sources.
class PassiveComponent : public Component {
public:
    PassiveComponent() { receivesFrameCalls = false; }
};
