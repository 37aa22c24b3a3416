#pragma once
#include <limits>

#include "Camera.h"
#include "Component.h"

// An axis-aligned box in the object's local space.
class BoxCollider : public PassiveComponent {
public:
    Vec3 center{0, 0, 0};
    Vec3 size{1, 1, 1};
    BoxCollider();
    ~BoxCollider() override;
};

struct RaycastHit {
    BoxCollider* collider = nullptr;
    Transform* transform = nullptr;
    Vec3 point{0, 0, 0};
    float distance = 0;
};

class Physics {
public:
    // Nearest enabled collider on an active object that the ray hits.
    static bool Raycast(const Ray& ray, RaycastHit& hit,
                        float maxDistance = std::numeric_limits<float>::infinity());
};
