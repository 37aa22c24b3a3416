#pragma once
#include "platform/Tween.h"

class CanvasGroup;
class RectTransform;

// The two tweens of a modal panel (background fade, body slide). Starting a
// move kills the previous one, so a quick close-then-open never ends hidden.
class PanelMotion {
public:
    // Activates the background and fades it to alpha; then (activating the body
    // first when activateBody) slides the body to y 0.
    void Open(CanvasGroup* background, RectTransform* body, float alpha, double fadeTime, double slideTime,
              bool activateBody = false);
    // Fades the background out (then deactivates it); slides the body to hiddenY.
    void Close(CanvasGroup* background, RectTransform* body, float hiddenY, double fadeTime, double slideTime);

private:
    void Stop();
    TweenHandle fade;
    TweenHandle slide;
};
