/*
 * Adds a row of three level buttons to the settings panel and keeps the chosen one highlighted. A
 * button's action calls Choose, which stores the level and then repaints the row through Show;
 * Start paints it from the stored level.
 */
#include "scenes/LevelSetting.h"

#include <string>

#include "platform/Object.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "shell/AudioManager.h"
#include "shell/SettingsPanel.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

namespace {
// The index here is also the index into the buttons array, so both must keep the same order.
constexpr BotLevel kLevels[] = {BotLevel::Easy, BotLevel::Normal, BotLevel::Hard};
constexpr Color kUnchosen{0.78f, 0.78f, 0.8f, 1};
}  // namespace

void LevelSetting::Start() { Show(StoredBotLevel()); }

void LevelSetting::Choose(BotLevel level) {
    // A missing audio manager or clip set costs only the click sound; the choice is still stored.
    if (AudioManager* audio = AudioManager::instance().get())
        if (const UiAudioClips* clips = UiAudioClips::instance().get()) audio->PlayAudioClip(clips->BUTTON_CLICK);
    StoreBotLevel(level);
    Show(level);
}

void LevelSetting::Show(BotLevel level) {
    // With Hard chosen, buttons 0 and 1 get the unchosen grey and button 2 gets gold.
    shown = level;
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (!buttons[i]) continue;
        if (Image* image = buttons[i]->gameObject()->GetComponent<Image>())
            image->color = kLevels[i] == level ? ShellUi::Gold : kUnchosen;
    }
}

LevelSetting* BuildLevelSetting(SettingsPanel* panel) {
    if (!panel) return nullptr;
    Transform* body = panel->gameObject()->transform();
    auto* setting = panel->gameObject()->AddComponent<LevelSetting>();
    using Rows = SettingsRows;
    ShellUi::BuildText(body, "LevelLabel", "Opponents", 48, ShellUi::Ink,
                       {{0.5f, 0.5f}, {Rows::LabelWidth, 90}, {Rows::LabelX, Rows::Level}})
        ->alignment = TextAlign::Left;
    Ref<LevelSetting> self(setting);
    for (size_t i = 0; i < 3; ++i) {
        // A local copy lets the action capture the level by value, independent of the loop
        // counter.
        const BotLevel level = kLevels[i];
        const std::string title(BotLevelTitle(level));
        setting->buttons[i] = ShellUi::BuildButton(body, "Level" + title, title, "ui_round",
                                                   {{0.5f, 0.5f}, Rows::ChoiceSize, {Rows::ChoiceX(static_cast<int>(i)), Rows::Level}},
                                                   [self, level] {
                                                       if (LevelSetting* s = self.get()) s->Choose(level);
                                                   });
        // Dark words on the light faces.
        Text* label = setting->buttons[i]->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
        // The label was reached as the button's first child, so this relies on the order in which
        // BuildButton makes its children.
        label->color = ShellUi::Ink;
        label->fontSize = 38;
    }
    return setting;
}
