#pragma once
#include "platform/Component.h"

class Image;
class Text;
class Transform;

// A short vibration when the player is to call or play, on devices that can vibrate,
// with its switch in the settings panel (kept under "VibrateOnTurn", on unless set to 0).
class TurnVibration : public Component {
public:
    static constexpr const char* Key = "VibrateOnTurn";
    static constexpr int PulseMs = 35;

    Text* label = nullptr;
    Image* face = nullptr;

    void Start() override;
    void Toggle();

    static bool Enabled();
    // The pulse, unless switched off, the device cannot vibrate or a resumed match is
    // being rebuilt.
    static void Buzz();

private:
    void Show();
};

// The settings row; nothing on a device without a vibrator.
TurnVibration* BuildTurnVibrationSetting(Transform* settingsBody);
