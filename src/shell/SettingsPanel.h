#pragma once
#include <string>

#include "PanelMotion.h"
#include "platform/Component.h"

class CanvasGroup;
class RectTransform;
class SceneObject;

// The settings panel: one switch, sound on or off, kept under "SoundKey".
class SettingsPanel : public Component {
public:
    static inline Ref<SettingsPanel> instance;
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
