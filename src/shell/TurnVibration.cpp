/*
 * Keeps the vibration switch in the preferences and shows it as a settings row. Each query reads
 * the stored value again, so Buzz, Toggle and the row's look follow one state, with no copy in the
 * component. BuildTurnVibrationSetting makes the row and ties its button to Toggle.
 */
#include "shell/TurnVibration.h"

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"
#include "shell/AudioManager.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

bool TurnVibration::Enabled() { return Prefs::GetInt(Key, 1) != 0; }

void TurnVibration::Buzz() {
    if (Enabled() && Device::CanVibrate()) Device::Vibrate(PulseMs);
}

void TurnVibration::Start() { Show(); }

void TurnVibration::Toggle() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    // Stored first, because Show and the pulse below both read the preference back.
    Prefs::SetInt(Key, Enabled() ? 0 : 1);
    Show();
    if (Enabled()) Device::Vibrate(PulseMs);  // what it will feel like
}

void TurnVibration::Show() {
    if (label) label->text = Enabled() ? "ON" : "OFF";
    if (face) face->sprite = TextureRegistry::Get(Enabled() ? "ui_button_green" : "ui_button_gray");
}

TurnVibration* BuildTurnVibrationSetting(Transform* body) {
    // Callers must allow for null. With no row built on such a device, Toggle can vibrate without
    // asking the device again.
    if (!Device::CanVibrate()) return nullptr;
    Engine::BeginBuild();
    auto* setting = body->gameObject()->AddComponent<TurnVibration>();
    Ref<TurnVibration> self(setting);
    // Below the level row, in the style of the panel's other switches.
    constexpr float y = SettingsRows::Level - 140;
    // The label ends 110 left of the switch centre; the button is 200 wide, so a gap of 10
    // remains.
    const float left = SettingsRows::LabelX - SettingsRows::LabelWidth / 2, right = SettingsRows::SwitchX - 110;
    ShellUi::BuildText(body, "VibrateText", "Vibrate on my turn", 48, ShellUi::Ink, {{0.5f, 0.5f}, {right - left, 90}, {(left + right) / 2, y}})
        ->alignment = TextAlign::Left;
    Button* toggle = ShellUi::BuildButton(body, "VibrateToggle", "ON", "ui_button_green", {{0.5f, 0.5f}, {200, 90}, {SettingsRows::SwitchX, y}},
                                          [self] {
                                              if (TurnVibration* s = self.get()) s->Toggle();
                                          });
    setting->face = toggle->gameObject()->GetComponent<Image>();
    // Relies on the button's first child being its text, where Show writes ON or OFF.
    setting->label = toggle->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
    Engine::EndBuild();
    return setting;
}
