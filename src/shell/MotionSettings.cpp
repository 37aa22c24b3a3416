/*
 * Turns a speed choice kept in the preferences into the engine's time scale and shows it on three
 * buttons. A press runs SetSpeed, which stores the choice; ApplyStored and Show then both read it
 * back, so the engine and the buttons follow the same stored value. BuildMotionSettings creates
 * the component, its buttons and the reduce-motion toggle.
 */
#include "shell/MotionSettings.h"

#include <string>

#include "platform/Engine.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"
#include "shell/AudioManager.h"
#include "shell/SettingToggle.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

int MotionSettings::StoredSpeed() {
    const int speed = Prefs::GetInt(SpeedKey, 1);
    // The result indexes Scales, so a stored 7 must come back as 1 rather than read past the
    // array.
    return speed >= 0 && speed <= 2 ? speed : 1;
}

bool MotionSettings::ReduceMotion() { return Prefs::GetInt(ReduceMotionKey, 0) == 1; }

void MotionSettings::ApplyStored() { Engine::SetTimeScale(Scales[static_cast<size_t>(StoredSpeed())]); }

void MotionSettings::Start() {
    ApplyStored();
    Show();
}

void MotionSettings::SetSpeed(int speed) {
    if (speed < 0 || speed > 2) return;
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    Prefs::SetInt(SpeedKey, speed);
    // The preference has to be written before this, because ApplyStored and Show take the speed
    // from it and not from the argument.
    ApplyStored();
    Show();
}

void MotionSettings::Show() {
    const int speed = StoredSpeed();
    for (size_t i = 0; i < speedFaces.size(); ++i)
        if (speedFaces[i])
            speedFaces[i]->sprite = TextureRegistry::Get(static_cast<int>(i) == speed ? "ui_button_green" : "ui_button_blue");
}

MotionSettings* BuildMotionSettings(Transform* body) {
    Engine::BeginBuild();
    auto* settings = body->gameObject()->AddComponent<MotionSettings>();
    // The button callbacks hold this Ref instead of the raw pointer, so a press after the
    // component is gone does nothing.
    Ref<MotionSettings> self(settings);
    using Rows = SettingsRows;
    ShellUi::BuildText(body, "SpeedLabel", "Speed", 48, ShellUi::Ink, {{0.5f, 0.5f}, {Rows::LabelWidth, 90}, {Rows::LabelX, Rows::Speed}})
        ->alignment = TextAlign::Left;
    const std::array<const char*, 3> names{"SLOW", "NORMAL", "FAST"};
    for (int i = 0; i < 3; ++i) {
        Button* b = ShellUi::BuildButton(body, std::string("Speed") + names[static_cast<size_t>(i)], names[static_cast<size_t>(i)],
                                         "ui_button_blue", {{0.5f, 0.5f}, Rows::ChoiceSize, {Rows::ChoiceX(i), Rows::Speed}},
                                         [self, i] {
                                             if (MotionSettings* s = self.get()) s->SetSpeed(i);
                                         });
        settings->speedFaces[static_cast<size_t>(i)] = b->gameObject()->GetComponent<Image>();
        b->transform()->GetChild(0)->gameObject()->GetComponent<Text>()->fontSize = 34;
    }
    BuildSettingToggle(body, "ReduceMotion", "Reduce motion", MotionSettings::ReduceMotionKey, Rows::ReduceMotion);
    Engine::EndBuild();
    return settings;
}
