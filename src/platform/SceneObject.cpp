#include "SceneObject.h"

#include <atomic>

#include "Component.h"
#include "Engine.h"

SceneObject::SceneObject(std::string objectName) : name(std::move(objectName)), ownTransform(this) {}

SceneObject::~SceneObject() = default;

bool SceneObject::activeInHierarchy() const {
    for (const Transform* t = &ownTransform; t; t = t->parent())
        if (!t->gameObject()->active) return false;
    return true;
}

void SceneObject::SetActive(bool value) {
    active = value;
    Engine::ActivationChanged(this);
}

size_t SceneObject::NextTypeSlot() {
    static std::atomic<size_t> next{0};
    return next++;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    lookups.clear();
    Component* raw = component.get();
    raw->owner = this;
    components.push_back(std::move(component));
    Engine::OnComponentAttached(raw);
}
