/*
 * Runs the fade and the slide of a modal panel as two tweens held in handles. Open and Close both
 * begin with Stop, so one move at a time controls the panel, and a null background or body is
 * skipped.
 */
#include "PanelMotion.h"

#include "platform/SceneObject.h"
#include "platform/Ui.h"

void PanelMotion::Stop() {
    fade.Kill();
    slide.Kill();
}

void PanelMotion::Open(CanvasGroup* background, RectTransform* body, float alpha, double fadeTime, double slideTime,
                       bool activateBody) {
    Stop();
    if (background) {
        background->gameObject()->SetActive(true);
        fade = Tweens::Fade(background, alpha, fadeTime);
    }
    if (!body) return;
    if (activateBody) body->gameObject()->SetActive(true);
    slide = Tweens::AnchorPosY(body, 0, slideTime);
}

void PanelMotion::Close(CanvasGroup* background, RectTransform* body, float hiddenY, double fadeTime,
                        double slideTime) {
    Stop();
    if (background) {
        // The background may be destroyed before the fade ends, so the callback holds a Ref and
        // checks it.
        Ref<SceneObject> backgroundObject(background->gameObject());
        fade = Tweens::Fade(background, 0, fadeTime);
        fade.OnComplete([backgroundObject] {
            if (auto* o = backgroundObject.get()) o->SetActive(false);
        });
    }
    if (body) slide = Tweens::AnchorPosY(body, hiddenY, slideTime);
}
