/*
 * Builds the rules panel and moves it in and out. BuildHowToPlay makes the tabs, empty paragraphs
 * and close button, then fills them through ShowVariant. Show picks the variant from the stored
 * preference, starts the opening motion and registers with PanelStack, while Hide undoes that
 * registration and sends the panel back off screen. The button actions hold a Ref and check it, so
 * a click after the panel is gone does nothing.
 */
#include "scenes/HowToPlay.h"

#include <array>
#include <string>
#include <vector>

#include "game/Rules.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "platform/VariantPref.h"
#include "shell/AudioManager.h"
#include "shell/PanelStack.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

namespace {
// Used both as the place the panel is built at and as the target of the closing motion, so a
// closed panel returns to where it began.
constexpr float kHiddenY = 2000;
// Tied in number to the panel's paragraph slots and in size to the length of the rules text; a
// longer paragraph needs a larger height here.
constexpr std::array<float, HowToPlayPanel::Paragraphs> kParagraphHeights{110, 80, 220, 170};
}  // namespace

void HowToPlayPanel::Show() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    // The text is chosen before the motion starts, so the panel doesn't slide in with the variant
    // of its last visit.
    ShowVariant(!VariantPref::IsCallBridge());
    motion.Open(background, contentHolder, 0.65f, 0.5, 0.5);
    Ref<HowToPlayPanel> self(this);
    // Gives the stack a way to close the panel. It calls the same Hide as the close button, so
    // both routes play the click and report Closed.
    PanelStack::Opened(this, [self] {
        if (HowToPlayPanel* p = self.get()) p->Hide();
    });
}

void HowToPlayPanel::ShowVariant(bool isCallBreak) {
    // Slots without a matching paragraph are blanked, so nothing of the other variant lingers, and
    // paragraphs beyond the four slots are not shown.
    const std::vector<std::string> text = Rules::RulesText(isCallBreak);
    for (size_t i = 0; i < paragraphs.size(); ++i)
        if (paragraphs[i]) paragraphs[i]->text = i < text.size() ? text[i] : "";
    // The shown variant's tab stands out by its size (a faded tab would be hard to read).
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i]) tabs[i]->transform()->SetLocalScale(Vec3((i == 0) == isCallBreak ? 1.0f : 0.8f));
}

void HowToPlayPanel::Hide() {
    PanelStack::Closed(this);
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    motion.Close(background, contentHolder, kHiddenY, 0.4, 0.5);
}

HowToPlayPanel* BuildHowToPlay(Transform* canvas) {
    Engine::BeginBuild();
    ModalPanel panel = ShellUi::BuildModalPanel(canvas, "HowToPlay", {1300, 1060}, kHiddenY);
    auto* component = panel.body->gameObject()->AddComponent<HowToPlayPanel>();
    component->background = panel.background;
    component->contentHolder = panel.contentHolder;
    ShellUi::BuildText(panel.body, "HowToPlayTitle", "How to play", 64, ShellUi::Ink, {{0.5f, 1}, {1000, 100}, {0, -20}})
        ->bold = true;
    Ref<HowToPlayPanel> self(component);
    const char* tabNames[2] = {"HowToPlayCallBreak", "HowToPlayCallBridge"};
    const char* tabLabels[2] = {"CALL BREAK", "CALL BRIDGE"};
    for (int i = 0; i < 2; ++i) {
        // Tab 0 stands for Call Break here and in ShowVariant, so the order of names, labels and
        // tabs must stay the same. Centres 330 apart with a width of 300 leave a gap of 30.
        Button* tab = ShellUi::BuildButton(panel.body, tabNames[i], tabLabels[i], i == 0 ? "ui_button_green" : "ui_button_blue",
                                           {{0.5f, 1}, {300, 80}, {i == 0 ? -165.0f : 165.0f, -130}}, [self, i] {
                                               if (HowToPlayPanel* p = self.get()) {
                                                   AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
                                                   p->ShowVariant(i == 0);
                                               }
                                           });
        component->tabs[static_cast<size_t>(i)] = tab;
    }
    // The paragraphs are stacked downwards by their own heights plus a gap of 12, which puts them
    // at -225, -347, -439 and -671.
    float top = -225;
    for (size_t i = 0; i < kParagraphHeights.size(); ++i) {
        Text* t = ShellUi::BuildText(panel.body, "HowToPlayText" + std::to_string(i), "", 30, ShellUi::Ink,
                                     {{0.5f, 1}, {1180, kParagraphHeights[i]}, {0, top}});
        t->alignment = TextAlign::Left;
        component->paragraphs[i] = t;
        top -= kParagraphHeights[i] + 12;
    }
    // Gives the texts and tab sizes a valid first state; Show chooses the variant again at each
    // opening.
    component->ShowVariant(true);
    ShellUi::BuildButton(panel.body, "HowToPlayClose", "GOT IT", "ui_button_green", {{0.5f, 0}, {360, 110}, {0, 30}},
                         [self] {
                             if (HowToPlayPanel* p = self.get()) p->Hide();
                         });
    Engine::EndBuild();
    return component;
}

void BuildHowToPlayButton(Transform* canvas, HowToPlayPanel* panel) {
    // The button lives on the canvas, apart from the panel, so it holds a Ref rather than the bare
    // pointer.
    Ref<HowToPlayPanel> self(panel);
    ShellUi::BuildButton(canvas, "HowToPlayButton", "RULES", "ui_button_orange", {{1, 1}, {220, 110}, {-470, -60}},
                         [self] {
                             if (HowToPlayPanel* p = self.get()) p->Show();
                         });
}
