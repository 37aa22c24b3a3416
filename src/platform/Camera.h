#pragma once
#include "Component.h"
#include "MathTypes.h"

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
};

// A camera looking along its local +Z, Y up. Perspective (vertical field of view)
// or orthographic (half height orthographicSize). Screen points are pixels with
// the origin at the top left.
class Camera : public PassiveComponent {
public:
    float fieldOfView = 60;
    bool orthographic = false;
    float orthographicSize = 5;
    float nearClip = 0.1f;
    bool isMain = true;

    // The first enabled main camera.
    static Camera* main();

    Ray ScreenPointToRay(Vec2 screen) const;
    // x, y in pixels; z the depth in front of the camera (negative behind it).
    Vec3 WorldToScreenPoint(Vec3 world) const;

    void OnEnable() override;
    void OnDisable() override;
};
