/*
 * Keeps textures by name in one shared map and hands out raw pointers to them. Removal moves
 * ownership to a second list, so old pointers stay valid while a later Get of the same name makes
 * a new texture.
 */
#include "Texture.h"

#include <map>
#include <memory>

namespace {
struct Textures {
    std::map<std::string, std::unique_ptr<Texture>> live;
    // Removed textures stay allocated so pointers held elsewhere never dangle.
    std::vector<std::unique_ptr<Texture>> removed;
};
Textures& T() {
    static Textures t;
    return t;
}
}  // namespace

Texture* TextureRegistry::Get(const std::string& name, int width, int height) {
    auto& live = T().live;
    auto it = live.find(name);
    if (it == live.end()) it = live.emplace(name, std::make_unique<Texture>(Texture{name, width, height, {}})).first;
    // Sizes of zero or less leave the stored ones alone: after a Get with 64 by 32, a Get by name
    // only still gives 64 by 32.
    if (width > 0) it->second->width = width;
    if (height > 0) it->second->height = height;
    return it->second.get();
}

Texture* TextureRegistry::Find(const std::string& name) {
    auto it = T().live.find(name);
    return it == T().live.end() ? nullptr : it->second.get();
}

void TextureRegistry::Remove(const std::string& name) {
    auto it = T().live.find(name);
    if (it == T().live.end()) return;
    // Ownership moves out before the erase, which would otherwise destroy the texture.
    T().removed.push_back(std::move(it->second));
    T().live.erase(it);
}

std::vector<std::string> TextureRegistry::Names() {
    std::vector<std::string> names;
    for (const auto& [name, _] : T().live) names.push_back(name);
    return names;
}

void TextureRegistry::Clear() {
    for (auto& [_, t] : T().live) T().removed.push_back(std::move(t));
    T().live.clear();
}
