/*
 * Converts between Euler degrees and quaternions and wraps angles. QuatToEuler reads its angles
 * from the matrix form of the same Y, X, Z product that EulerToQuat builds.
 */
#include "MathTypes.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

Quat EulerToQuat(Vec3 d) {
    const Vec3 r = glm::radians(d);
    const Quat qy = glm::angleAxis(r.y, Vec3(0, 1, 0));
    const Quat qx = glm::angleAxis(r.x, Vec3(1, 0, 0));
    const Quat qz = glm::angleAxis(r.z, Vec3(0, 0, 1));
    return glm::normalize(qy * qx * qz);
}

float WrapDegrees(float d) {
    float w = std::fmod(d, 360.0f);
    if (w < 0) w += 360.0f;
    // A tiny negative such as -1e-9 rounds to exactly 360 in the addition above; this brings it to
    // 0.
    if (w >= 360.0f) w -= 360.0f;
    return w;
}

float DeltaDegrees(float from, float to) {
    float d = WrapDegrees(to - from);
    // From 350 to 10, -340 wraps to 20; from 10 to 350, 340 becomes -20.
    if (d > 180.0f) d -= 360.0f;
    return d;
}

Vec3 QuatToEuler(Quat q) {
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // glm is column-major: m[col][row].
    const float m12 = m[2][1], m02 = m[2][0], m22 = m[2][2];
    const float m10 = m[0][1], m11 = m[1][1], m00 = m[0][0], m20 = m[0][2];
    // Rounding can push the entry just past 1, where asin gives NaN.
    const float sx = glm::clamp(-m12, -1.0f, 1.0f);
    float x = std::asin(sx), y, z;
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m02, m22);
        z = std::atan2(m10, m11);
    } else {
        // Gimbal lock: Y and Z turn about the same axis; put it all on Y.
        y = std::atan2(-m20, m00);
        z = 0;
    }
    return {WrapDegrees(glm::degrees(x)), WrapDegrees(glm::degrees(y)), WrapDegrees(glm::degrees(z))};
}
