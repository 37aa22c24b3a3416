/*
 * Keeps one process-wide list of keyed callbacks that ClearAll runs in the order their keys first
 * registered.
 */
#include "WorldReset.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
struct Registrant {
    const void* key;
    std::function<void()> clear;
};
// Built on first use, so a registration made during static initialisation finds a live list.
std::vector<Registrant>& Registrants() {
    static std::vector<Registrant> registrants;
    return registrants;
}
}  // namespace

void WorldReset::Register(const void* key, std::function<void()> clear) {
    auto& all = Registrants();
    for (auto& r : all)
        if (r.key == key) {
            r.clear = std::move(clear);
            return;
        }
    all.push_back({key, std::move(clear)});
}

void WorldReset::Unregister(const void* key) {
    auto& all = Registrants();
    all.erase(std::remove_if(all.begin(), all.end(), [key](const Registrant& r) { return r.key == key; }), all.end());
}

void WorldReset::ClearAll() {
    // A clear may register or unregister others: walk a copy.
    const auto all = Registrants();
    // A clear unregistered during this walk still runs; one registered during it waits for the
    // next ClearAll.
    for (const auto& r : all) r.clear();
}
