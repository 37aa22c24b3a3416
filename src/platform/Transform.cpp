/*
 * Computes world placement on demand by walking up the parent chain, with no cached world values,
 * so a changed local value shows in everything below at the next read. Re-parenting updates both
 * child lists, the engine and the active flags first, and then, if asked, recomputes the local
 * values against the new parent.
 */
#include "Transform.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "Engine.h"
#include "SceneObject.h"

Vec3 Transform::position() const {
    return parentTransform ? parentTransform->TransformPoint(localPos) : localPos;
}

void Transform::SetPosition(Vec3 world) {
    localPos = parentTransform ? parentTransform->InverseTransformPoint(world) : world;
}

Quat Transform::rotation() const {
    return parentTransform ? glm::normalize(parentTransform->rotation() * localRot) : localRot;
}

void Transform::SetRotation(Quat world) {
    localRot = parentTransform ? glm::normalize(glm::inverse(parentTransform->rotation()) * world)
                               : glm::normalize(world);
}

Vec3 Transform::lossyScale() const {
    return parentTransform ? parentTransform->lossyScale() * scale : scale;
}

Mat4 Transform::LocalToWorldMatrix() const {
    // Applied right to left: scale, then rotation, then translation, the same order as
    // TransformPoint.
    Mat4 local = glm::translate(Mat4(1.0f), localPos) * glm::mat4_cast(localRot) * glm::scale(Mat4(1.0f), scale);
    return parentTransform ? parentTransform->LocalToWorldMatrix() * local : local;
}

Mat4 Transform::WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }

Vec3 Transform::TransformPoint(Vec3 local) const {
    Vec3 p = localRot * (scale * local) + localPos;
    return parentTransform ? parentTransform->TransformPoint(p) : p;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    // Undoes the ancestors' placement first, from the root down, then this one's steps in reverse
    // order.
    Vec3 p = parentTransform ? parentTransform->InverseTransformPoint(world) : world;
    p = glm::inverse(localRot) * (p - localPos);
    // An axis scaled to zero has no inverse, so its coordinate becomes 0 instead of dividing by
    // zero.
    return {scale.x != 0 ? p.x / scale.x : 0, scale.y != 0 ? p.y / scale.y : 0, scale.z != 0 ? p.z / scale.z : 0};
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parentTransform) return;
    if (newParent && (newParent == this || newParent->IsChildOf(this))) return;  // no cycles
    // World values must be read before the parent link changes, since they are derived from it.
    const Vec3 worldPos = position();
    const Quat worldRot = rotation();
    const Vec3 worldScale = lossyScale();
    const bool wasActive = owner->activeInHierarchy();
    if (parentTransform) {
        auto& siblings = parentTransform->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parentTransform = newParent;
    if (newParent) newParent->children.push_back(this);
    Engine::RootsChanged();
    owner->RefreshActiveInTree();
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        // Divides out the new parent's scale: a world scale of 6 under a parent of 2 gives a local
        // 3.
        const Vec3 ps = newParent ? newParent->lossyScale() : Vec3(1);
        scale = {ps.x != 0 ? worldScale.x / ps.x : 0, ps.y != 0 ? worldScale.y / ps.y : 0,
                 ps.z != 0 ? worldScale.z / ps.z : 0};
    }
    // The flags are already refreshed; setting the object's own flag to its present value serves
    // to notify the engine of the change.
    if (wasActive != owner->activeInHierarchy()) owner->SetActive(owner->activeSelf());
}

int Transform::GetSiblingIndex() const {
    if (!parentTransform) return 0;
    const auto& siblings = parentTransform->children;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parentTransform) return;
    auto& siblings = parentTransform->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // The index counts after the removal: moving A to 1 in A, B, C gives B, A, C. Negative indexes
    // go first, too large ones last.
    const size_t at = std::min(static_cast<size_t>(std::max(index, 0)), siblings.size());
    siblings.insert(siblings.begin() + static_cast<long>(at), this);
}

Transform* Transform::Find(const std::string& name) const {
    for (auto* child : children)
        if (child->owner->name == name) return child;
    return nullptr;
}

bool Transform::IsChildOf(const Transform* ancestor) const {
    for (auto* t = parentTransform; t; t = t->parentTransform)
        if (t == ancestor) return true;
    return false;
}
