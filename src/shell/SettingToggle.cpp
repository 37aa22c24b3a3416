/*
 * Runs an on/off switch whose state lives only in the preferences: On reads it afresh each time,
 * and Toggle writes the opposite, redraws and then tells the listener. BuildSettingToggle makes
 * the row and ties its button to the component.
 */
#include "shell/SettingToggle.h"

#include "platform/Engine.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"
#include "shell/AudioManager.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

// Only 1 counts as on; another stored number reads as off.
bool SettingToggle::IsOn(const std::string& key) { return Prefs::GetInt(key, 0) == 1; }

void SettingToggle::Toggle() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    const bool on = !On();
    Prefs::SetInt(key, on ? 1 : 0);
    Show();
    // Called after the preference is stored, because listeners such as
    // SettingsPanel::ApplyCardColours read it from there.
    if (changed) changed(on);
}

void SettingToggle::Show() {
    const bool on = On();
    if (face) face->sprite = TextureRegistry::Get(on ? "ui_button_green" : "ui_button_gray");
    if (label) label->text = on ? "ON" : "OFF";
}

SettingToggle* BuildSettingToggle(Transform* body, const std::string& name, const std::string& title,
                                  const std::string& key, float y) {
    // Held open until the key, face and label are set, since Start calls Show, which needs them.
    Engine::BeginBuild();
    // As wide as the row allows left of the switch (SettingsRows' labels start at the same edge).
    const float left = SettingsRows::LabelX - SettingsRows::LabelWidth / 2, right = SettingsRows::SwitchX - 110;
    // With the present constants left is -410 and right is 140, so the label is 550 wide and
    // centred at -135.
    ShellUi::BuildText(body, name + "Text", title, 48, ShellUi::Ink, {{0.5f, 0.5f}, {right - left, 90}, {(left + right) / 2, y}})
        ->alignment = TextAlign::Left;
    RectTransform* holder = ShellUi::BuildRect(body, name + "Switch", {{0.5f, 0.5f}, {0, 0}, {0, 0}});
    auto* toggle = holder->gameObject()->AddComponent<SettingToggle>();
    toggle->key = key;
    Ref<SettingToggle> self(toggle);
    Button* button = ShellUi::BuildButton(body, name + "Toggle", "OFF", "ui_button_gray", {{0.5f, 0.5f}, {200, 110}, {SettingsRows::SwitchX, y}},
                                          [self] {
                                              if (SettingToggle* t = self.get()) t->Toggle();
                                          });
    toggle->face = button->gameObject()->GetComponent<Image>();
    // Child 0 is the label BuildButton adds for a text that is not empty, so the "OFF" passed
    // above is needed even though Show replaces it.
    toggle->label = button->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
    Engine::EndBuild();
    return toggle;
}
