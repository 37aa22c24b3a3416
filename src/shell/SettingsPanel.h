#pragma once
#include <string>

#include "PanelMotion.h"
#include "platform/AppContext.h"
#include "platform/Component.h"

class CanvasGroup;
class RectTransform;
class SceneObject;

// The settings panel: sound on or off (kept under "SoundKey"), the pace, the
// four-colour deck ("FourColourDeck") and larger text ("LargeText").
class SettingsPanel : public Component {
public:
    static Ref<SettingsPanel>& instance() { return AppContext::Current().Part<Ref<SettingsPanel>>(); }
    static constexpr const char* FourColourDeckKey = "FourColourDeck";  // 0 or 1
    static constexpr const char* LargeTextKey = "LargeText";            // 0 or 1
    static constexpr float LargeTextScale = 1.2f;
    // Paints the card faces in the stored deck colours.
    static void ApplyCardColours();
    // Sets the texts' size from the stored choice.
    static void ApplyTextSize();
    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    SceneObject* soundOn = nullptr;
    SceneObject* soundOff = nullptr;

    void Awake() override;
    // Applies the stored setting (absent means on).
    void Start() override;
    void ShowSettingsPanel();
    void HideSettingPanel();
    // The toggle's action: flips the switch; plays no click.
    void SoundOnOff();
    void MakeSoundOn();
    void MakeSoundOff();

private:
    std::string SoundPreferenceKey = "SoundKey";
    PanelMotion motion;
};
