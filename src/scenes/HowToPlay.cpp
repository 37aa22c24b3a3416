#include "scenes/HowToPlay.h"

#include <array>
#include <string>

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "shell/AudioManager.h"
#include "shell/PanelStack.h"
#include "shell/ShellUi.h"
#include "shell/UiAudioClips.h"

namespace {
constexpr float kHiddenY = 2000;

const std::array<const char*, 5> kParagraphs{
    "Four players, thirteen cards each. Spades are always trump: a spade beats any card of another suit.",
    "Calls: after the deal every player says how many tricks they mean to take. Play one card each per "
    "trick; follow the suit that was led if you can, otherwise trump with a spade if you can, and play "
    "higher than the best card so far when you are able. The highest trump, or else the highest card of "
    "the led suit, takes the trick.",
    "Scoring: take at least your call and you score the call (Call Break adds 0.1 for each extra trick); "
    "take fewer and you lose the call.",
    "Call Break: five rounds, the highest total wins.",
    "Call Bridge: the first round has no calls and scores one point per trick; the match ends after the "
    "round in which someone reaches 30.",
};

}  // namespace

void HowToPlayPanel::Show() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    motion.Open(background, contentHolder, 0.65f, 0.5, 0.5);
    Ref<HowToPlayPanel> self(this);
    PanelStack::Opened(this, [self] {
        if (HowToPlayPanel* p = self.get()) p->Hide();
    });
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
    ShellUi::BuildText(panel.body, "HowToPlayTitle", "How to play", 64, ShellUi::Ink, {{0.5f, 1}, {1000, 110}, {0, -30}})
        ->bold = true;
    const std::array<float, 5> heights{90, 250, 130, 60, 130};
    float top = -150;
    for (size_t i = 0; i < kParagraphs.size(); ++i) {
        Text* t = ShellUi::BuildText(panel.body, "HowToPlayText" + std::to_string(i), kParagraphs[i], 34, ShellUi::Ink,
                                     {{0.5f, 1}, {1180, heights[i]}, {0, top}});
        t->alignment = TextAlign::Left;
        top -= heights[i] + 14;
    }
    Ref<HowToPlayPanel> self(component);
    ShellUi::BuildButton(panel.body, "HowToPlayClose", "GOT IT", "ui_button_green", {{0.5f, 0}, {360, 110}, {0, 30}},
                         [self] {
                             if (HowToPlayPanel* p = self.get()) p->Hide();
                         });
    Engine::EndBuild();
    return component;
}

void BuildHowToPlayButton(Transform* canvas, HowToPlayPanel* panel) {
    Ref<HowToPlayPanel> self(panel);
    ShellUi::BuildButton(canvas, "HowToPlayButton", "RULES", "ui_button_orange", {{1, 1}, {220, 110}, {-470, -60}},
                         [self] {
                             if (HowToPlayPanel* p = self.get()) p->Show();
                         });
}
