#pragma once
#include <array>

#include "platform/Component.h"

class Button;
class Image;
class Text;
class Transform;

// The game's pace in the settings panel: Slow, Normal or Fast (the engine's
// time scale 0.7, 1 or 1.6) and "Reduce motion" (the shuffle and the trick
// collection cut short), both kept in the preferences.
class MotionSettings : public Component {
public:
    static constexpr const char* SpeedKey = "GameSpeed";            // 0 slow, 1 normal, 2 fast
    static constexpr const char* ReduceMotionKey = "ReduceMotion";  // 0 or 1
    static constexpr std::array<double, 3> Scales{0.7, 1.0, 1.6};

    std::array<Image*, 3> speedFaces{};  // the three speed buttons' images

    void Start() override;
    void SetSpeed(int speed);

    // The stored choices (absent or bad values read as Normal and off).
    static int StoredSpeed();
    static bool ReduceMotion();
    // Sets the engine's time scale from the stored speed.
    static void ApplyStored();

private:
    void Show();
};

// The speed and reduce-motion rows, added to the settings panel's body.
MotionSettings* BuildMotionSettings(Transform* settingsBody);
