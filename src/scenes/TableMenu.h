#pragma once
#include "platform/Component.h"
#include "platform/MathTypes.h"
#include "shell/PanelMotion.h"

class CanvasGroup;
class HowToPlayPanel;
class RectTransform;
class SettingsPanel;
class Text;
class Transform;

// The table's menu, for a phone without a back key: sound on or off, the
// settings, the rules and leaving the match. Choosing settings, rules or leave
// closes the menu and opens that panel.
class TableMenu : public Component {
public:
    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    Text* soundLabel = nullptr;
    SettingsPanel* settings = nullptr;
    HowToPlayPanel* rules = nullptr;
    static constexpr float HiddenY = 2000;
    // The MENU button at the top-right corner (canvas units).
    static constexpr Vec2 ButtonSize{150, 100};

    void Show();
    void Hide();
    void ToggleSound();
    void OpenSettings();
    void OpenRules();
    void Leave();

private:
    void ShowSound();
    void HideQuietly();
    PanelMotion motion;
};

// The menu's button (top-right corner of the table) and its hidden panel.
TableMenu* BuildTableMenu(Transform* canvas, SettingsPanel* settings, HowToPlayPanel* rules);
