/*
 * Works out one scale for both axes from the canvas size and writes it to the transform only when
 * it differs from the current one.
 */
#include "shell/FitToCanvas.h"

#include <algorithm>

#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Ui.h"

float FitToCanvas::ScaleFor(Vec2 size, Vec2 canvasSize, float margin, float limit) {
    const float sx = size.x > 0 ? (canvasSize.x - 2 * margin) / size.x : 1;
    const float sy = size.y > 0 ? (canvasSize.y - 2 * margin) / size.y : 1;
    // The tighter axis decides: 400 by 200 in a 300 by 300 canvas with margin 24 gives 252 / 400 =
    // 0.63. The floor keeps the scale positive even when the margins exceed the canvas.
    return std::clamp(std::min({sx, sy, limit}), 0.05f, 1.0f);
}

void FitToCanvas::Fit() {
    const auto* rect = gameObject()->GetComponent<RectTransform>();
    const Canvas* canvas = rect ? rect->RootCanvas() : nullptr;
    if (!canvas) return;
    const float s = ScaleFor(size, canvas->Size(), margin, limit);
    const Vec3 now = transform()->localScale();
    if (now.x != s || now.y != s) transform()->SetLocalScale({s, s, 1});
}
