#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// RGBA colour, components in [0, 1].
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
    bool operator==(const Color&) const = default;
};

// Space conventions: left-handed, Y up, Euler angles in degrees applied Z, then X,
// then Y (rotation = Ry * Rx * Rz).
Quat EulerToQuat(Vec3 degrees);
// Euler angles of a rotation, each in [0, 360).
Vec3 QuatToEuler(Quat q);
// Wraps an angle into [0, 360).
float WrapDegrees(float degrees);
// Signed shortest difference to - from, in (-180, 180].
float DeltaDegrees(float from, float to);
