#pragma once
// Engine bookkeeping shared by the engine's own sources; not for components.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Routine.h"

class Component;
class SceneObject;

namespace Routines {
void Start(Component* owner, Routine::Handle handle);
void StopOwner(const Component* owner);
void Update(double now, int frame);
std::optional<double> NextWake();
void Clear();
}  // namespace Routines

namespace Invokes {
void Add(Component* owner, const std::string& name, double due, std::function<void()> fn);
void Cancel(const Component* owner, const std::string& name);
bool Has(const Component* owner, const std::string& name);
void RemoveOwner(const Component* owner);
void Update(double now);
std::optional<double> Next();
void Clear();
}  // namespace Invokes

// Registries of components that the engine looks up by kind.
template <class T>
struct Registry {
    static std::vector<T*>& Items() {
        static std::vector<T*> items;
        return items;
    }
    static void Add(T* item) { Items().push_back(item); }
    static void Remove(T* item) {
        auto& v = Items();
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == item) { v.erase(it); return; }
    }
};

constexpr double kTimeEpsilon = 1e-9;
