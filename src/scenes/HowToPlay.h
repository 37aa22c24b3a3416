#pragma once
#include <array>
#include <cstddef>

#include "platform/Component.h"
#include "shell/PanelMotion.h"

class CanvasGroup;
class Button;
class RectTransform;
class Text;
class Transform;

// The rules panel: the rules of one variant at a time in a few short paragraphs
// (Rules::RulesText), a tab per variant; it opens on the variant last played.
class HowToPlayPanel : public Component {
public:
    static constexpr size_t Paragraphs = 4;
    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    std::array<Text*, Paragraphs> paragraphs{};
    std::array<Button*, 2> tabs{};  // Call Break, Call Bridge
    void Show();
    void Hide();
    void ShowVariant(bool isCallBreak);

private:
    PanelMotion motion;
};

// The rules panel (hidden) on the canvas.
HowToPlayPanel* BuildHowToPlay(Transform* canvas);
// The lobby's "RULES" button at the top bar, opening the panel.
void BuildHowToPlayButton(Transform* lobbyCanvas, HowToPlayPanel* panel);
