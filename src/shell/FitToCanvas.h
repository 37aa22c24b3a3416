#pragma once
#include "platform/Component.h"
#include "platform/MathTypes.h"

// Scales a UI element down (never up) so that its natural size fits its root
// canvas with a margin on every side; checked every frame, so a resized window
// refits at once. `limit` caps the scale (a caller may want it smaller).
class FitToCanvas : public Component {
public:
    Vec2 size{100, 100};
    float margin = 24;
    float limit = 1;
    void Start() override { Fit(); }
    void Update() override { Fit(); }
    // The scale that fits `size` into a canvas of canvasSize units.
    static float ScaleFor(Vec2 size, Vec2 canvasSize, float margin, float limit);

private:
    void Fit();
};
