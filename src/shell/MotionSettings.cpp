#include "shell/MotionSettings.h"

#include <string>

#include "platform/Engine.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"
#include "shell/AudioManager.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

int MotionSettings::StoredSpeed() {
    const int speed = Prefs::GetInt(SpeedKey, 1);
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
    ApplyStored();
    Show();
}

void MotionSettings::ToggleReduceMotion() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    Prefs::SetInt(ReduceMotionKey, ReduceMotion() ? 0 : 1);
    Show();
}

void MotionSettings::Show() {
    const int speed = StoredSpeed();
    for (size_t i = 0; i < speedFaces.size(); ++i)
        if (speedFaces[i])
            speedFaces[i]->sprite = TextureRegistry::Get(static_cast<int>(i) == speed ? "ui_button_green" : "ui_button_blue");
    if (reduceMotionLabel) reduceMotionLabel->text = ReduceMotion() ? "ON" : "OFF";
}

MotionSettings* BuildMotionSettings(Transform* body) {
    Engine::BeginBuild();
    auto* settings = body->gameObject()->AddComponent<MotionSettings>();
    Ref<MotionSettings> self(settings);
    ShellUi::BuildText(body, "SpeedLabel", "Speed", 48, ShellUi::Ink, {{0.5f, 0.5f}, {300, 90}, {-270, 20}});
    const std::array<const char*, 3> names{"SLOW", "NORMAL", "FAST"};
    for (int i = 0; i < 3; ++i) {
        Button* b = ShellUi::BuildButton(body, std::string("Speed") + names[static_cast<size_t>(i)], names[static_cast<size_t>(i)],
                                         "ui_button_blue", {{0.5f, 0.5f}, {170, 84}, {-40.0f + 180.0f * static_cast<float>(i), 20}},
                                         [self, i] {
                                             if (MotionSettings* s = self.get()) s->SetSpeed(i);
                                         });
        settings->speedFaces[static_cast<size_t>(i)] = b->gameObject()->GetComponent<Image>();
    }
    ShellUi::BuildText(body, "ReduceMotionText", "Reduce motion", 48, ShellUi::Ink,
                       {{0.5f, 0.5f}, {400, 90}, {-170, -80}});
    Button* toggle = ShellUi::BuildButton(body, "ReduceMotionToggle", "OFF", "ui_button_gray",
                                          {{0.5f, 0.5f}, {170, 84}, {230, -80}}, [self] {
                                              if (MotionSettings* s = self.get()) s->ToggleReduceMotion();
                                          });
    settings->reduceMotionLabel = toggle->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
    Engine::EndBuild();
    return settings;
}
