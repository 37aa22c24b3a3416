#pragma once
#include "platform/Component.h"
#include "shell/PanelMotion.h"

class CanvasGroup;
class RectTransform;
class Transform;

// The rules panel: the rules of both variants in a few short paragraphs.
class HowToPlayPanel : public Component {
public:
    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    void Show();
    void Hide();

private:
    PanelMotion motion;
};

// The rules panel (hidden) on the canvas.
HowToPlayPanel* BuildHowToPlay(Transform* canvas);
// The lobby's "RULES" button at the top bar, opening the panel.
void BuildHowToPlayButton(Transform* lobbyCanvas, HowToPlayPanel* panel);
