#pragma once
#include <functional>
#include <string>

#include "platform/Component.h"

class Image;
class Text;
class Transform;

// An on/off switch of the settings panel kept under a preference key (0 or 1,
// absent is off): ON shows green, OFF grey, each with its word.
class SettingToggle : public Component {
public:
    std::string key;
    Image* face = nullptr;
    Text* label = nullptr;
    std::function<void(bool)> changed;  // after a flip, with the new state

    void Start() override { Show(); }
    void Toggle();
    void Show();
    bool On() const { return IsOn(key); }
    static bool IsOn(const std::string& key);
};

// A row of the settings panel at height y: its label on the left, the switch on the right.
SettingToggle* BuildSettingToggle(Transform* body, const std::string& name, const std::string& title,
                                  const std::string& key, float y);
