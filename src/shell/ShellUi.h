#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/MathTypes.h"

class Button;
class CanvasGroup;
class FitToCanvas;
class GameBackPanel;
class Image;
class RectTransform;
class SceneObject;
class SettingsPanel;
class Text;
class Transform;

// Where a UI element sits in its parent: anchor point (0..1, Y up), size, and
// the offset of its pivot from the anchor. The pivot defaults to the anchor
// point itself, so an element anchored to an edge or corner is placed by that
// edge or corner (anchor top: position.y is the gap above its top edge, negated).
struct UiPlace {
    Vec2 anchor{0.5f, 0.5f};
    Vec2 size{100, 100};
    Vec2 position{0, 0};
    Vec2 pivot{-1, -1};  // negative: the anchor point
};

// A modal panel: a full-screen dimming background (a canvas group, hidden) and
// the body (contentHolder) parked at hiddenY above the screen.
struct ModalPanel {
    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    Transform* body = nullptr;
    FitToCanvas* fit = nullptr;  // scales the body down to fit small windows
};

// The settings panel's rows: heights from the body's centre, the labels' and
// switches' places (reference units). Rows lie far enough apart for a finger.
struct SettingsRows {
    static constexpr Vec2 Body{860, 1240};
    static constexpr float Sound = 400, Speed = 235, ReduceMotion = 70, FourColours = -95, LargeText = -260,
                           Level = -425;
    static constexpr float LabelX = -220, LabelWidth = 380, SwitchX = 250;
    // The three buttons of the speed and the level rows.
    static constexpr float ChoiceX(int i) { return -10.0f + 165.0f * static_cast<float>(i); }
    static constexpr Vec2 ChoiceSize{150, 110};
};

// Builders the lobby and the table share, so both scenes look alike. Reference
// resolution 1920x1080; everything is anchored to an edge or the centre.
class ShellUi {
public:
    // Colours of the shell's look.
    static constexpr Color Ink{0.12f, 0.12f, 0.16f, 1};
    static constexpr Color PanelColor{0.97f, 0.95f, 0.90f, 1};
    static constexpr Color Gold{1.0f, 0.82f, 0.25f, 1};

    // A root canvas (1920x1080 reference) with the given sorting order.
    static SceneObject* BuildCanvas(const std::string& name, int sortingOrder = 0);
    // A UI object with a rect transform placed as given.
    static RectTransform* BuildRect(Transform* parent, const std::string& name, const UiPlace& place);
    // A rect stretched over its whole parent.
    static RectTransform* BuildStretched(Transform* parent, const std::string& name);
    static Image* BuildImage(Transform* parent, const std::string& name, const std::string& sprite, Color color,
                             const UiPlace& place);
    static Text* BuildText(Transform* parent, const std::string& name, const std::string& text, float fontSize,
                           Color color, const UiPlace& place);
    // A sprite button with a centred label; onClick runs on release inside it.
    static Button* BuildButton(Transform* parent, const std::string& name, const std::string& label,
                               const std::string& sprite, const UiPlace& place, std::function<void()> onClick);
    // A hidden modal panel with a white rounded body of bodySize.
    static ModalPanel BuildModalPanel(Transform* canvas, const std::string& name, Vec2 bodySize, float hiddenY);
    // The back key's panel (title, an optional line under it, Yes and No), wired to
    // a new GameBackPanel. Yes, the destructive choice, is red; No is green.
    static GameBackPanel* BuildGameBackPanel(Transform* canvas, const std::string& title, const std::string& detail = "");
    // The settings panel (sound on/off toggle, close) and, with withButton, its
    // opening button at the top-right corner, wired to a new SettingsPanel.
    static SettingsPanel* BuildSettingsPanel(Transform* canvas, bool withButton = true);
    // Moves the named children of the canvas to just before `before` in drawing order.
    static void DrawBefore(Transform* canvas, const std::vector<std::string>& names, const std::string& before);
    // The UI text that shows a number of coins, with its coin icon, at place.
    static Text* BuildCoinBadge(Transform* parent, const UiPlace& place);
};
