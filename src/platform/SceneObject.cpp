/*
 * Keeps an object's effective active flag in step with its ancestors and takes ownership of its
 * components. Activation changes and new components are reported to the engine after the object's
 * own state is updated.
 */
#include "SceneObject.h"

#include <atomic>

#include "Component.h"
#include "Engine.h"

SceneObject::SceneObject(std::string objectName) : name(std::move(objectName)), ownTransform(this) {}

SceneObject::~SceneObject() = default;

void SceneObject::RefreshActiveInTree() {
    const Transform* parent = ownTransform.parent();
    const bool now = active && (!parent || parent->gameObject()->activeInTree);
    // Stopping here keeps a call cheap: an inactive parent already made the subtree inactive,
    // whatever its own flags say.
    if (now == activeInTree) return;  // the children's flags follow from this one
    activeInTree = now;
    for (int i = 0; i < ownTransform.childCount(); ++i) ownTransform.GetChild(i)->gameObject()->RefreshActiveInTree();
}

void SceneObject::SetActive(bool value) {
    active = value;
    RefreshActiveInTree();
    Engine::ActivationChanged(this);
}

size_t SceneObject::NextTypeSlot() {
    static std::atomic<size_t> next{0};
    return next++;
}

void SceneObject::Attach(std::unique_ptr<Component> component, bool takesUpdate, bool takesLateUpdate) {
    // Cached answers, including null ones, may be wrong once another component exists.
    lookups.clear();
    Component* raw = component.get();
    raw->owner = this;
    raw->takesUpdate = takesUpdate;
    raw->takesLateUpdate = takesLateUpdate;
    components.push_back(std::move(component));
    Engine::OnComponentAttached(raw);
}
