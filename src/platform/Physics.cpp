/*
 * Keeps box colliders in a registry for their lifetime and casts a ray by testing each enabled one
 * in turn, keeping the nearest hit.
 */
#include "Physics.h"

#include <algorithm>
#include <cmath>

#include "EngineInternal.h"
#include "SceneObject.h"

BoxCollider::BoxCollider() { Registry<BoxCollider>::Add(this); }
BoxCollider::~BoxCollider() { Registry<BoxCollider>::Remove(this); }

namespace {
// Slab test in the collider's local space; returns the ray parameter of entry.
bool HitBox(const BoxCollider* box, const Ray& ray, float& tHit) {
    const Mat4 inv = box->transform()->WorldToLocalMatrix();
    const Vec3 o = Vec3(inv * glm::vec4(ray.origin, 1));
    // Left unnormalised, so the parameter found in local space holds for the world ray too, even
    // on a scaled object.
    const Vec3 d = Vec3(inv * glm::vec4(ray.direction, 0));
    const Vec3 lo = box->center - box->size * 0.5f, hi = box->center + box->size * 0.5f;
    // Starting at 0 drops boxes behind the origin and gives a hit at 0 for an origin inside the
    // box.
    float tMin = 0, tMax = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        // The ray runs parallel to this pair of faces, so it can hit only if its origin lies
        // between them; dividing would give infinities or NaN.
        if (std::abs(d[a]) < 1e-9f) {
            if (o[a] < lo[a] || o[a] > hi[a]) return false;
            continue;
        }
        float t1 = (lo[a] - o[a]) / d[a], t2 = (hi[a] - o[a]) / d[a];
        if (t1 > t2) std::swap(t1, t2);
        tMin = std::max(tMin, t1);
        tMax = std::min(tMax, t2);
        if (tMin > tMax) return false;
    }
    tHit = tMin;
    return true;
}
}  // namespace

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) {
    bool found = false;
    for (BoxCollider* box : Registry<BoxCollider>::Items()) {
        if (!box->isActiveAndEnabled()) continue;
        float t;
        // t counts in lengths of ray.direction, so maxDistance is a true distance only for a unit
        // direction.
        if (!HitBox(box, ray, t) || t > maxDistance) continue;
        if (!found || t < hit.distance) {
            found = true;
            hit.collider = box;
            hit.transform = box->transform();
            hit.distance = t;
            hit.point = ray.origin + ray.direction * t;
        }
    }
    return found;
}
