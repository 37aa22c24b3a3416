/*
 * Turns the current scene and UI into a flat list of things to paint, and condenses such a list
 * into one number for comparison. Build projects the mesh quads through the main camera, sorted
 * far to near, and then lets UiSystem append its items; without a main camera the world part stays
 * empty.
 */
#include "DrawList.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Camera.h"
#include "EngineInternal.h"
#include "Renderer.h"
#include "SceneObject.h"
#include "Texture.h"
#include "Ui.h"

namespace {
// Works on the bit pattern, so even the smallest change of a float alters the input, and 0.0 and
// -0.0 count as different.
void Mix(uint64_t& h, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * 1099511628211ull;
}

void AppendWorld(const Camera* cam, std::vector<DrawQuad>& out) {
    const Vec3 camPos = cam->transform()->position();
    const Vec3 camForward = cam->transform()->rotation() * Vec3(0, 0, 1);
    for (const MeshRenderer* r : Registry<MeshRenderer>::Items()) {
        if (!r->isActiveAndEnabled()) continue;
        const Transform* t = r->transform();
        const Mat4 m = t->LocalToWorldMatrix();
        const Vec3 center = Vec3(m * glm::vec4(0, 0, 0, 1));
        // A w of 0 leaves the translation out, as a direction needs; the centre above uses 1. The
        // visible side of a quad is its local -z.
        const Vec3 normal = Vec3(m * glm::vec4(0, 0, -1, 0));
        const Vec3 toCamera = cam->orthographic ? -camForward : camPos - center;
        if (glm::dot(normal, toCamera) <= 0) continue;  // facing away: its back shows instead
        const float hx = r->size.x / 2, hy = r->size.y / 2;
        const Vec3 local[4] = {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, hy, 0}, {-hx, hy, 0}};
        DrawQuad q;
        bool behind = false;
        for (int i = 0; i < 4; ++i) {
            const Vec3 s = cam->WorldToScreenPoint(Vec3(m * glm::vec4(local[i], 1)));
            // One corner at or before the near plane drops the whole quad; nothing is clipped.
            if (s.z <= cam->nearClip) behind = true;
            q.corners[static_cast<size_t>(i)] = {s.x, s.y};
            q.cornerDepths[static_cast<size_t>(i)] = s.z;
        }
        if (behind) continue;
        q.depth = cam->WorldToScreenPoint(center).z;
        const Texture* tex = r->EffectiveTexture();
        q.texture = tex ? tex->Picture() : "";
        q.tint = r->EffectiveColor();
        q.objectName = r->gameObject()->name;
        out.push_back(std::move(q));
    }
    // The sort is stable so that quads at equal depth keep their registry order and do not swap
    // between frames.
    std::stable_sort(out.begin(), out.end(), [](const DrawQuad& a, const DrawQuad& b) { return a.depth > b.depth; });
}
}  // namespace

DrawList FrameDraw::Build() {
    DrawList list;
    if (const Camera* cam = Camera::main()) AppendWorld(cam, list.world);
    UiSystem::AppendDrawItems(list.ui);
    return list;
}

uint64_t Fingerprint(const DrawList& list) {
    uint64_t h = 1469598103934665603ull;
    for (const auto& q : list.world) {
        for (const auto& c : q.corners) Mix(h, c.x), Mix(h, c.y);
        Mix(h, q.tint.r), Mix(h, q.tint.g), Mix(h, q.tint.b), Mix(h, q.tint.a);
        h ^= std::hash<std::string>{}(q.texture);
    }
    for (const auto& u : list.ui) {
        Mix(h, u.x), Mix(h, u.y), Mix(h, u.w), Mix(h, u.h), Mix(h, u.fontSize);
        Mix(h, u.color.r), Mix(h, u.color.g), Mix(h, u.color.b), Mix(h, u.color.a);
        h ^= std::hash<std::string>{}(u.text) + std::hash<std::string>{}(u.texture);
    }
    return h;
}
