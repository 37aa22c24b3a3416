#pragma once
#include "Engine.h"
#include "Object.h"

// The Awake guard of a singleton kept across scene loads: the first live instance
// registers itself in instance and keeps its object; a later one destroys its own
// object. True when self is (now) the instance.
template <class T>
bool KeepSingleInstance(Ref<T>& instance, T* self) {
    if (instance && instance.get() != self) {
        Engine::Destroy(self->gameObject());
        return false;
    }
    instance = self;
    Engine::DontDestroyOnLoad(self->gameObject());
    return true;
}
