/*
 * Runs the table's menu and builds its button and panel. Show and HideQuietly are a pair: one
 * opens the motion and registers with PanelStack, the other undoes both, and each way out of the
 * menu goes through HideQuietly. The rows that lead elsewhere close the menu first and then open
 * their panel, while the sound row leaves it open and rewrites its label.
 */
#include "scenes/TableMenu.h"

#include <string>

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "scenes/HowToPlay.h"
#include "shell/AudioManager.h"
#include "shell/GameBackPanel.h"
#include "shell/PanelStack.h"
#include "shell/SettingsPanel.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

void TableMenu::Show() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    // The sound setting can change elsewhere while the menu is closed, so the label is read again
    // at each opening.
    ShowSound();
    motion.Open(background, contentHolder, 0.65f, 0.4, 0.35);
    // The callback is kept by PanelStack, so it holds a Ref and checks it before use, not a bare
    // this.
    Ref<TableMenu> self(this);
    PanelStack::Opened(this, [self] {
        if (TableMenu* m = self.get()) m->Hide();
    });
}

void TableMenu::Hide() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    HideQuietly();
}

// Closing without the click, shared by Hide and the rows that open another panel.
void TableMenu::HideQuietly() {
    PanelStack::Closed(this);
    motion.Close(background, contentHolder, HiddenY, 0.3, 0.35);
}

void TableMenu::ToggleSound() {
    if (settings) settings->SoundOnOff();
    // Comes after the switch, so the click is requested under the new setting.
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    ShowSound();
}

void TableMenu::ShowSound() {
    // The label is read from the AudioManager and not flipped here, so it stays right even if
    // settings is null and nothing was switched. With no AudioManager it reads OFF.
    const AudioManager* audio = AudioManager::instance().get();
    if (soundLabel) soundLabel->text = audio && audio->playSound ? "SOUND: ON" : "SOUND: OFF";
}

void TableMenu::OpenSettings() {
    // The menu leaves PanelStack before the next panel opens, so the two do not overlap there;
    // OpenRules and Leave keep the same order.
    HideQuietly();
    if (settings) settings->ShowSettingsPanel();
}

void TableMenu::OpenRules() {
    HideQuietly();
    if (rules) rules->Show();
}

// Does not end the match itself; it only brings up the GameBackPanel, if there is one.
void TableMenu::Leave() {
    HideQuietly();
    if (GameBackPanel* quit = GameBackPanel::instance().get()) quit->ShowBackPanel();
}

TableMenu* BuildTableMenu(Transform* canvas, SettingsPanel* settings, HowToPlayPanel* rules) {
    Engine::BeginBuild();
    Button* open = ShellUi::BuildButton(canvas, "TableMenuButton", "MENU", "ui_button_gray",
                                        {{1, 1}, TableMenu::ButtonSize, {-20, -110}, {1, 1}}, {});
    // The label keeps a margin inside the narrow button.
    if (Transform* label = open->transform()->Find("TableMenuButtonLabel")) label->gameObject()->GetComponent<Text>()->fontSize = 36;
    ModalPanel panel = ShellUi::BuildModalPanel(canvas, "TableMenu", {720, 900}, TableMenu::HiddenY);
    auto* menu = panel.body->gameObject()->AddComponent<TableMenu>();
    menu->background = panel.background;
    menu->contentHolder = panel.contentHolder;
    menu->settings = settings;
    menu->rules = rules;
    Ref<TableMenu> self(menu);
    open->AddListener([self] {
        if (TableMenu* m = self.get()) m->Show();
    });
    ShellUi::BuildText(panel.body, "TableMenuTitle", "Menu", 64, ShellUi::Ink, {{0.5f, 1}, {500, 110}, {0, -30}})->bold =
        true;
    struct Item {
        const char* name;
        const char* label;
        const char* sprite;
        void (TableMenu::*action)();
    };
    // One row per button, top to bottom. The member pointer is both the row's action and the way
    // the sound row is recognised below.
    const Item items[] = {
        {"TableMenuSound", "SOUND: ON", "ui_button_blue", &TableMenu::ToggleSound},
        {"TableMenuSettings", "SETTINGS", "ui_button_blue", &TableMenu::OpenSettings},
        {"TableMenuRules", "RULES", "ui_button_blue", &TableMenu::OpenRules},
        {"TableMenuLeave", "LEAVE MATCH", "ui_button_red", &TableMenu::Leave},
    };
    // Rows are 130 high and start 160 apart, at -200, -360, -520 and -680, leaving gaps of 30. The
    // last ends near -810 in a panel 900 high, so a fifth row needs a taller panel.
    float y = -200;
    for (const Item& item : items) {
        // Copied because the listener outlives the local items array; capturing item by reference
        // would dangle by the first click.
        auto action = item.action;
        Button* b = ShellUi::BuildButton(panel.body, item.name, item.label, item.sprite, {{0.5f, 1}, {520, 130}, {0, y}, {0.5f, 1}},
                                         [self, action] {
                                             if (TableMenu* m = self.get()) (m->*action)();
                                         });
        // Relies on the label being the button's first child. The row's "SOUND: ON" is only a
        // starting text, replaced when Show calls ShowSound.
        if (item.action == &TableMenu::ToggleSound) menu->soundLabel = b->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
        y -= 160;
    }
    Button* close = ShellUi::BuildButton(panel.body, "TableMenuClose", "", "ui_icon_close", {{1, 1}, {110, 110}, {-30, -30}, {1, 1}},
                                         [self] {
                                             if (TableMenu* m = self.get()) m->Hide();
                                         });
    close->gameObject()->GetComponent<Image>()->color = ShellUi::Ink;
    Engine::EndBuild();
    return menu;
}
