#pragma once
#include <string>
#include <vector>

#include "MathTypes.h"

class SceneObject;

// Placement of a scene object: local position, rotation and scale under an
// optional parent, with ordered children.
class Transform {
public:
    explicit Transform(SceneObject* owner) : owner(owner) {}

    SceneObject* gameObject() const { return owner; }

    Vec3 localPosition() const { return localPos; }
    void SetLocalPosition(Vec3 p) { localPos = p; }
    Vec3 localEulerAngles() const { return QuatToEuler(localRot); }
    void SetLocalEulerAngles(Vec3 degrees) { localRot = EulerToQuat(degrees); }
    Vec3 localScale() const { return scale; }
    void SetLocalScale(Vec3 s) { scale = s; }

    // World placement.
    Vec3 position() const;
    void SetPosition(Vec3 world);
    Quat rotation() const;
    void SetRotation(Quat world);
    Vec3 eulerAngles() const { return QuatToEuler(rotation()); }
    void SetEulerAngles(Vec3 degrees) { SetRotation(EulerToQuat(degrees)); }
    // World scale as the product of the scales up the chain (no skew).
    Vec3 lossyScale() const;

    Mat4 LocalToWorldMatrix() const;
    Mat4 WorldToLocalMatrix() const;
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;

    Transform* parent() const { return parentTransform; }
    // Re-parents; with worldPositionStays the world placement is kept.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children.size()); }
    Transform* GetChild(int index) const { return children.at(static_cast<size_t>(index)); }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    // First direct child with that name, or null.
    Transform* Find(const std::string& name) const;
    bool IsChildOf(const Transform* ancestor) const;

private:
    friend class Engine;
    SceneObject* owner;
    Vec3 localPos{0, 0, 0};
    Quat localRot{1, 0, 0, 0};
    Vec3 scale{1, 1, 1};
    Transform* parentTransform = nullptr;
    std::vector<Transform*> children;
};
