#pragma once
#include <memory>
#include <utility>

#include "WorldReset.h"

// The one installed implementation of a service interface T, with a default made on
// first use (and again after a null Install or a world reset). Engine::Reset empties
// the slot, so a fresh world starts from the default until something is installed.
template <class T>
class ServiceSlot {
public:
    using Factory = std::shared_ptr<T> (*)();
    explicit ServiceSlot(Factory makeDefault) : makeDefault(makeDefault) {
        WorldReset::Register(this, [this] { service.reset(); });
    }
    ~ServiceSlot() { WorldReset::Unregister(this); }
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    // The installed service (the default if none is).
    T* Current() {
        if (!service) service = makeDefault();
        return service.get();
    }
    // Installs s; null installs a fresh default.
    void Install(std::shared_ptr<T> s) { service = s ? std::move(s) : makeDefault(); }

private:
    Factory makeDefault;
    std::shared_ptr<T> service;
};
