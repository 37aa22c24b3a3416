#pragma once
#include <functional>

// Engine state that lives outside the engine's objects (static events, the panel
// stack) registers how to clear itself; Engine::Reset runs every clear, after the
// objects are gone, so one reset gives a fresh engine. The app's state is the
// AppContext's.
class WorldReset {
public:
    // Registers clear under key (one per key; a second registration replaces it).
    static void Register(const void* key, std::function<void()> clear);
    // Forgets key's clear (a registrant going away).
    static void Unregister(const void* key);
    // Runs every registered clear, in registration order.
    static void ClearAll();
};
