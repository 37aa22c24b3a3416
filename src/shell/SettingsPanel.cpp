#include "SettingsPanel.h"

#include "AudioManager.h"
#include "PanelStack.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"

void SettingsPanel::Awake() {
    if (!instance) instance = this;
}

void SettingsPanel::Start() {
    if (Prefs::HasKey(SoundPreferenceKey) && Prefs::GetInt(SoundPreferenceKey) != 1)
        MakeSoundOff();
    else
        MakeSoundOn();
}

void SettingsPanel::ShowSettingsPanel() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    motion.Open(background, contentHolder, 0.65f, 0.75, 0.5);
    Ref<SettingsPanel> self(this);
    PanelStack::Opened(this, [self] {
        if (SettingsPanel* p = self.get()) p->HideSettingPanel();
    });
}

void SettingsPanel::HideSettingPanel() {
    PanelStack::Closed(this);
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    motion.Close(background, contentHolder, 2000, 0.65, 0.5);
}

void SettingsPanel::SoundOnOff() {
    AudioManager* audio = AudioManager::instance.get();
    if (audio && audio->playSound)
        MakeSoundOff();
    else
        MakeSoundOn();
}

void SettingsPanel::MakeSoundOn() {
    if (soundOn) soundOn->SetActive(true);
    if (soundOff) soundOff->SetActive(false);
    if (auto* audio = AudioManager::instance.get()) audio->playSound = true;
    Prefs::SetInt(SoundPreferenceKey, 1);
}

void SettingsPanel::MakeSoundOff() {
    if (soundOn) soundOn->SetActive(false);
    if (soundOff) soundOff->SetActive(true);
    if (auto* audio = AudioManager::instance.get()) audio->playSound = false;
    Prefs::SetInt(SoundPreferenceKey, 0);
}
