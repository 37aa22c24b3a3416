#pragma once
#include <memory>
#include <utility>

#include "AppContext.h"

// The one installed implementation of a service interface T in the current
// context, with a default made on first use (and again after a null Install). A
// fresh context starts from the default until something is installed.
template <class T>
class ServiceSlot {
public:
    using Factory = std::shared_ptr<T> (*)();
    explicit ServiceSlot(Factory makeDefault) : makeDefault(makeDefault) {}
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    // The installed service (the default if none is).
    T* Current() {
        std::shared_ptr<T>& service = Installed();
        if (!service) service = makeDefault();
        return service.get();
    }
    // Installs s; null installs a fresh default.
    void Install(std::shared_ptr<T> s) { Installed() = s ? std::move(s) : makeDefault(); }

private:
    struct Held {
        std::shared_ptr<T> service;
    };
    std::shared_ptr<T>& Installed() { return AppContext::Current().Part<Held>(this).service; }
    Factory makeDefault;
};
