#pragma once
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Object.h"
#include "Transform.h"

class Component;

// An object of the scene: a name, an active flag, a transform and components.
// Created and destroyed through the engine; destruction is deferred to the end
// of the frame.
class SceneObject : public Object {
public:
    explicit SceneObject(std::string name);
    ~SceneObject() override;

    std::string name;

    Transform* transform() { return &ownTransform; }
    const Transform* transform() const { return &ownTransform; }

    bool activeSelf() const { return active; }
    // Kept up to date as objects are activated and re-parented.
    bool activeInHierarchy() const { return activeInTree; }
    // Enables or disables the components below as the hierarchy's state changes.
    void SetActive(bool value);

    // Adds a component; it is created (and enabled, if active) at once, or, while a
    // scene or template is being built, when the build ends.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        // &T::Update names Component's own member unless T or a base between overrides it.
        Attach(std::move(owned), !std::is_same_v<decltype(&T::Update), void (Component::*)()>,
               !std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>);
        return raw;
    }
    // The first component of type T (or derived from it); answers are cached per
    // type until a component is added.
    template <class T>
    T* GetComponent() const {
        const size_t slot = TypeSlot<T>();
        if (slot < lookups.size() && lookups[slot].known) return static_cast<T*>(lookups[slot].found);
        T* result = nullptr;
        for (const auto& c : components)
            if (auto* t = dynamic_cast<T*>(c.get())) {
                result = t;
                break;
            }
        if (lookups.size() <= slot) lookups.resize(slot + 1);
        lookups[slot] = {true, result};
        return result;
    }
    // This object first, then the children depth first; inactive ones included.
    template <class T>
    T* GetComponentInChildren() const;
    const std::vector<std::unique_ptr<Component>>& Components() const { return components; }

    bool IsKeptAcrossScenes() const { return keepAcrossScenes; }

private:
    friend class Engine;
    friend class Transform;
    void Attach(std::unique_ptr<Component> component, bool takesUpdate, bool takesLateUpdate);
    static size_t NextTypeSlot();
    template <class T>
    static size_t TypeSlot() {
        static const size_t slot = NextTypeSlot();
        return slot;
    }
    struct Lookup {
        bool known = false;
        Component* found = nullptr;
    };
    mutable std::vector<Lookup> lookups;
    // Recomputes activeInTree from the parent's, and below where it changed.
    void RefreshActiveInTree();

    Transform ownTransform;
    bool active = true;
    bool activeInTree = true;  // active here and in every ancestor
    bool destroyPending = false;
    bool destroyed = false;
    bool keepAcrossScenes = false;
    std::vector<std::unique_ptr<Component>> components;
};

template <class T>
T* SceneObject::GetComponentInChildren() const {
    if (auto* t = GetComponent<T>()) return t;
    for (int i = 0; i < ownTransform.childCount(); ++i)
        if (auto* t = ownTransform.GetChild(i)->gameObject()->GetComponentInChildren<T>()) return t;
    return nullptr;
}
