/*
 * Converts between screen pixels and world space for both projections, and finds the main camera
 * among those that registered when enabled. Both conversions go through the same range of -1 to 1
 * across the screen, so a change to one must be mirrored in the other.
 */
#include "Camera.h"

#include <cmath>

#include "Engine.h"
#include "EngineInternal.h"
#include "SceneObject.h"

Camera* Camera::main() {
    for (Camera* c : Registry<Camera>::Items())
        if (c->isMain && c->isActiveAndEnabled()) return c;
    return nullptr;
}

void Camera::OnEnable() { Registry<Camera>::Add(this); }
void Camera::OnDisable() { Registry<Camera>::Remove(this); }

namespace {
float Aspect() { return Screen::height > 0 ? static_cast<float>(Screen::width) / static_cast<float>(Screen::height) : 1.0f; }
}

Ray Camera::ScreenPointToRay(Vec2 screen) const {
    const float w = static_cast<float>(Screen::width), h = static_cast<float>(Screen::height);
    // On a screen 800 wide, x = 0, 400 and 800 give -1, 0 and 1. The y line is flipped because
    // pixels count downwards and the camera's Y points up.
    const float nx = 2 * screen.x / w - 1;
    const float ny = 1 - 2 * screen.y / h;
    const Quat rot = transform()->rotation();
    const Vec3 pos = transform()->position();
    if (orthographic) {
        const Vec3 offset(nx * orthographicSize * Aspect(), ny * orthographicSize, 0);
        return {pos + rot * offset, glm::normalize(rot * Vec3(0, 0, 1))};
    }
    // Half the view's height at distance 1; a 90 degree field of view gives 1.
    const float t = std::tan(glm::radians(fieldOfView) / 2);
    return {pos, glm::normalize(rot * Vec3(nx * t * Aspect(), ny * t, 1))};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    const Vec3 pc = glm::inverse(transform()->rotation()) * (world - transform()->position());
    const float w = static_cast<float>(Screen::width), h = static_cast<float>(Screen::height);
    float nx, ny;
    if (orthographic) {
        nx = pc.x / (orthographicSize * Aspect());
        ny = pc.y / orthographicSize;
    } else {
        const float t = std::tan(glm::radians(fieldOfView) / 2);
        // Keeps a point in the camera's own plane from dividing by zero. The returned depth is
        // still the true one, and callers need its sign: behind the camera x and y come out
        // mirrored.
        const float z = std::abs(pc.z) < 1e-6f ? 1e-6f : pc.z;
        nx = pc.x / (z * t * Aspect());
        ny = pc.y / (z * t);
    }
    return {(nx + 1) / 2 * w, (1 - ny) / 2 * h, pc.z};
}
