/*
 * Applies the stored deck colours, text size and sound choice at start and opens and closes the
 * panel. The preferences hold the choices; the two Apply methods are static and reread them, so a
 * switch can call them without a panel. Sound changes go through MakeSoundOn or MakeSoundOff,
 * which keep the icons, the AudioManager and the preference in step.
 */
#include "SettingsPanel.h"

#include "AudioManager.h"
#include "PanelStack.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"

void SettingsPanel::Awake() {
    if (!instance()) instance() = this;
}

void SettingsPanel::ApplyCardColours() {
    const bool four = Prefs::GetInt(FourColourDeckKey, 0) == 1;
    for (const char* suit : {"C", "D", "H", "S"})
        for (const char* rank : {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"}) {
            // Clubs and diamonds get a second picture under the same sprite name: "C_10" is drawn
            // from "C_10~4" when four colours are on.
            const std::string name = std::string(suit) + "_" + rank;
            // Spades and hearts keep their colours.
            TextureRegistry::Get(name)->picture = four && (suit[0] == 'C' || suit[0] == 'D') ? name + "~4" : "";
        }
}

void SettingsPanel::ApplyTextSize() {
    UiSystem::SetTextScale(Prefs::GetInt(LargeTextKey, 0) == 1 ? LargeTextScale : 1.0f);
}

void SettingsPanel::Start() {
    ApplyCardColours();
    ApplyTextSize();
    // An absent key leads to MakeSoundOn, which also stores 1, so the key exists after the first
    // start.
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
    // Taken off the stack as closing begins, so the next back key does not dismiss this panel a
    // second time.
    PanelStack::Closed(this);
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    motion.Close(background, contentHolder, 2000, 0.65, 0.5);
}

void SettingsPanel::SoundOnOff() {
    AudioManager* audio = AudioManager::instance().get();
    // Follows the AudioManager's live flag, not the preference; without an AudioManager it turns
    // sound on.
    if (audio && audio->playSound)
        MakeSoundOff();
    else
        MakeSoundOn();
}

void SettingsPanel::MakeSoundOn() {
    if (soundOn) soundOn->SetActive(true);
    if (soundOff) soundOff->SetActive(false);
    if (auto* audio = AudioManager::instance().get()) audio->playSound = true;
    Prefs::SetInt(SoundPreferenceKey, 1);
}

void SettingsPanel::MakeSoundOff() {
    if (soundOn) soundOn->SetActive(false);
    if (soundOff) soundOff->SetActive(true);
    if (auto* audio = AudioManager::instance().get()) audio->playSound = false;
    Prefs::SetInt(SoundPreferenceKey, 0);
}
