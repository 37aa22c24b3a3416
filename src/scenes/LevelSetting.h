#pragma once
#include <array>

#include "platform/Component.h"
#include "players/BotLevel.h"

class Button;
class SettingsPanel;

// The settings panel's choice of the computer players' level (Easy / Normal / Hard),
// kept in the preferences and read by the table when it is built.
class LevelSetting : public Component {
public:
    // One button per level, in the order Easy, Normal, Hard.
    std::array<Button*, 3> buttons{};

    // Shows the stored level.
    void Start() override;
    // The action of a level's button: stores and shows it.
    void Choose(BotLevel level);
    BotLevel Shown() const { return shown; }

private:
    BotLevel shown = BotLevel::Normal;
    void Show(BotLevel level);
};

// Adds the level row to the settings panel's body.
LevelSetting* BuildLevelSetting(SettingsPanel* panel);
