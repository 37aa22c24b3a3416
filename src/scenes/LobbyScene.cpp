/*
 * Builds the lobby from code: backdrop, match buttons, resume offer, panels and prompts, all on
 * one canvas. The helpers add a component, hand it the objects it works on and connect buttons
 * through a checked Ref, so a click does nothing once its component is gone. BuildLobbyScene runs
 * them in an order that matters, since later steps use the coin text and find finished objects by
 * name. The same file registers the scene and supplies the reminder texts.
 */
#include "LobbyScene.h"

#include "HowToPlay.h"
#include "LobbyScreenFit.h"
#include "scenes/DailyPanel.h"

#include "platform/Engine.h"
#include "scenes/LevelSetting.h"
#include "scenes/OnlineLobby.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "shell/DailyBonus.h"
#include "shell/LobbyUiManager.h"
#include "shell/RateUs.h"
#include "shell/ResumeOffer.h"
#include "shell/SceneNames.h"
#include "shell/ShellUi.h"
#include "shell/StatsPanel.h"
#include "shell/UiAudioClips.h"

namespace {
// Every number of the lobby's layout, in reference units (1920x1080, Y up).
struct LobbyLayout {
    static constexpr Color Felt{0.04f, 0.27f, 0.16f, 1};
    static constexpr Color Glow{0.07f, 0.34f, 0.21f, 1};
    // These are the landscape places. LobbyScreenFit keeps them as built and swaps in its own
    // portrait positions for the objects it finds by name, so a change here leaves portrait
    // untouched for those.
    static constexpr UiPlace Title{{0.5f, 1}, {1400, 170}, {0, -170}};
    static constexpr UiPlace Subtitle{{0.5f, 1}, {1400, 80}, {0, -335}};
    static constexpr UiPlace CoinBadge{{0, 1}, {380, 110}, {80, -60}};
    // Centres 640 apart with a width of 560 leave 80 between the two match buttons. The fee lines
    // use the same x values, so a button and its fee must move together.
    static constexpr UiPlace CallBreakButton{{0.5f, 0.5f}, {560, 230}, {-320, -60}};
    static constexpr UiPlace CallBridgeButton{{0.5f, 0.5f}, {560, 230}, {320, -60}};
    static constexpr UiPlace FeeBreak{{0.5f, 0.5f}, {560, 60}, {-320, -215}};
    static constexpr UiPlace FeeBridge{{0.5f, 0.5f}, {560, 60}, {320, -215}};
    // The row under the fees: PLAY ONLINE (left), the resume offer (middle), and
    // the daily deal's place (right, 560).
    static constexpr UiPlace ResumeButton{{0.5f, 0.5f}, {400, 96}, {0, -320}};
    static constexpr UiPlace ResumeDetail{{0.5f, 0.5f}, {1400, 46}, {0, -393}};
    // Two lines in a narrow window, under the resume offer's detail.
    static constexpr UiPlace Footer{{0.5f, 0}, {900, 100}, {0, 30}};
    // The sizes of the two prompt bodies; what they contain is placed relative to these bodies,
    // not to the canvas.
    static constexpr Vec2 BonusBody{920, 680};
    static constexpr Vec2 RateBody{900, 560};
    static constexpr float BonusHiddenY = 1500;
};

// Runs before the other helpers so that what they build lies over the backdrop. LobbyTitle,
// LobbySubtitle and LobbyGlow are also lookup names in LobbyScreenFit: a renamed one is skipped
// there without notice and keeps its landscape place in portrait.
void BuildBackdrop(Transform* canvas) {
    RectTransform* back = ShellUi::BuildStretched(canvas, "LobbyBackground");
    back->gameObject()->AddComponent<Image>()->color = LobbyLayout::Felt;
    ShellUi::BuildImage(canvas, "LobbyGlow", "ui_round", LobbyLayout::Glow, {{0.5f, 0.5f}, {1500, 1500}, {0, -80}});
    Text* title = ShellUi::BuildText(canvas, "LobbyTitle", "Call Break", 130, ShellUi::Gold, LobbyLayout::Title);
    title->bold = true;
    ShellUi::BuildText(canvas, "LobbySubtitle", "and Call Bridge", 54, Color::White(), LobbyLayout::Subtitle);
    ShellUi::BuildText(canvas, "LobbyFooter", "Spades are always trump. Win a match for 400 coins.", 36,
                       Color{1, 1, 1, 0.75f}, LobbyLayout::Footer);
}

// Returns the manager because the daily bonus needs its coin text later. The match and fee objects
// are found by name in LobbyScreenFit, so their names must change in both places.
LobbyUiManager* BuildLobbyUi(Transform* canvas) {
    auto* lobby = canvas->gameObject()->AddComponent<LobbyUiManager>();
    lobby->coinText = ShellUi::BuildCoinBadge(canvas, LobbyLayout::CoinBadge);
    Ref<LobbyUiManager> self(lobby);
    ShellUi::BuildButton(canvas, "CallBreakButton", "CALL BREAK", "ui_button_green", LobbyLayout::CallBreakButton,
                         [self] {
                             if (auto* l = self.get()) l->OnCallbreakButtonClick();
                         });
    ShellUi::BuildButton(canvas, "CallBridgeButton", "CALL BRIDGE", "ui_button_blue", LobbyLayout::CallBridgeButton,
                         [self] {
                             if (auto* l = self.get()) l->OnCallBridgeButtonClick();
                         });
    // Both fee texts start from the same line, and the manager keeps pointers to them.
    lobby->callBreakFeeText = ShellUi::BuildText(canvas, "CallBreakFee", LobbyUiManager::FeeLine, 38, Color::White(),
                                                 LobbyLayout::FeeBreak);
    lobby->callBridgeFeeText = ShellUi::BuildText(canvas, "CallBridgeFee", LobbyUiManager::FeeLine, 38, Color::White(),
                                                  LobbyLayout::FeeBridge);
    return lobby;
}

// The offer to go on with an unfinished match; hidden unless there is one.
void BuildResumeOffer(Transform* canvas) {
    // A stretched root covers the whole canvas, so the button and detail inside it can use canvas
    // places while being shown and hidden as one. LobbyScreenFit looks for them under this name
    // when it doesn't find them directly on the canvas.
    RectTransform* root = ShellUi::BuildStretched(canvas, "ResumeOffer");
    // The component sits on the canvas, not on the root it controls, so switching the root off
    // doesn't switch off the component that has to bring it back.
    auto* resume = canvas->gameObject()->AddComponent<ResumeOffer>();
    resume->offer = root->gameObject();
    Ref<ResumeOffer> self(resume);
    ShellUi::BuildButton(root->transform(), "ResumeMatchButton", "Resume match", "ui_button_orange",
                         LobbyLayout::ResumeButton, [self] {
                             if (auto* r = self.get()) r->OnResumeButtonClick();
                         });
    resume->detailText =
        ShellUi::BuildText(root->transform(), "ResumeMatchDetail", "", 38, ShellUi::Gold, LobbyLayout::ResumeDetail);
    root->gameObject()->SetActive(false);
}

// The Stats panel, opened by the chart button beside the settings button.
void BuildStatsPanel(Transform* canvas) {
    // Made before the panel, so there is nothing to open yet and the action is left empty. The
    // listener is added below, once the StatsPanel exists.
    Button* open = ShellUi::BuildButton(canvas, "StatsButton", "STATS", "ui_button_blue",
                                        {{1, 1}, {220, 110}, {-230, -60}}, {});
    ModalPanel panel = ShellUi::BuildModalPanel(canvas, "StatsPanel", {1240, 860}, 2000);
    auto* stats = panel.body->gameObject()->AddComponent<StatsPanel>();
    stats->background = panel.background;
    stats->contentHolder = panel.contentHolder;
    Ref<StatsPanel> self(stats);
    open->AddListener([self] {
        if (auto* p = self.get()) p->ShowStatsPanel();
    });
    stats->titleText = ShellUi::BuildText(panel.body, "StatsTitle", "Stats", 60, ShellUi::Ink, {{0.5f, 1}, {1000, 100}, {0, -40}});
    stats->titleText->bold = true;
    for (int i = 0; i < 4; ++i)
        stats->lineTexts.push_back(ShellUi::BuildText(panel.body, "StatsLine" + std::to_string(i), "", 40, ShellUi::Ink,
                                                      {{0.5f, 1}, {1100, 56}, {0, -160.0f - 62.0f * static_cast<float>(i)}}));
    ShellUi::BuildText(panel.body, "StatsChartTitle", "Your last 20 totals", 34, ShellUi::Ink,
                       {{0.5f, 1}, {1000, 50}, {0, -420}});
    // The chart takes its height from StatsPanel, so the drawn area and the panel's own constant
    // can't drift apart.
    RectTransform* chart = ShellUi::BuildRect(panel.body, "StatsChart", {{0.5f, 1}, {1000, StatsPanel::ChartHeight}, {0, -480}});
    ShellUi::BuildImage(chart->transform(), "StatsChartAxis", "", Color{0.12f, 0.12f, 0.16f, 0.5f},
                        {{0.5f, 0.5f}, {1000, 3}, {0, 0}})->raycastTarget = false;
    for (int i = 0; i < StatsPanel::ChartBars; ++i) {
        // Bars 34 wide at steps of 50 leave gaps of 16. Twenty of them, the number in the title,
        // run from -475 to 475 and so sit evenly in the 1000 wide chart. Another ChartBars value
        // needs a new start, step and title.
        Image* bar = ShellUi::BuildImage(chart->transform(), "StatsBar" + std::to_string(i), "", ShellUi::Gold,
                                         {{0.5f, 0.5f}, {34, 4}, {-475.0f + 50.0f * static_cast<float>(i), 0}});
        bar->raycastTarget = false;
        stats->bars.push_back(bar);
    }
    stats->pageText = ShellUi::BuildText(panel.body, "StatsPage", "", 34, ShellUi::Ink, {{0, 0}, {300, 60}, {60, 60}});
    ShellUi::BuildButton(panel.body, "StatsNext", "NEXT", "ui_button_green", {{0.5f, 0}, {300, 110}, {0, 50}}, [self] {
        if (auto* p = self.get()) p->ShowNextGroup();
    });
    Button* close = ShellUi::BuildButton(panel.body, "StatsClose", "", "ui_icon_close", {{1, 1}, {90, 90}, {-40, -40}},
                                         [self] {
                                             if (auto* p = self.get()) p->HideStatsPanel();
                                         });
    close->gameObject()->GetComponent<Image>()->color = ShellUi::Ink;
}

// Takes the lobby's own coin text instead of making a second one, so the bonus and the badge share
// one display of the coins.
void BuildDailyBonus(Transform* canvas, Text* coinText) {
    ModalPanel panel = ShellUi::BuildModalPanel(canvas, "DailyBonus", LobbyLayout::BonusBody, LobbyLayout::BonusHiddenY);
    auto* bonus = panel.body->gameObject()->AddComponent<DailyBonus>();
    bonus->background = panel.background;
    bonus->contentHolder = panel.contentHolder;
    bonus->playerCoinText = coinText;
    ShellUi::BuildText(panel.body, "DailyBonusTitle", "Daily Bonus", 72, ShellUi::Ink, {{0.5f, 1}, {800, 120}, {0, -60}})
        ->bold = true;
    ShellUi::BuildImage(panel.body, "DailyBonusGift", "ui_gift", Color::White(), {{0.5f, 0.5f}, {200, 200}, {0, 50}});
    // The amount is asked from the component, which must therefore be added first. The words are
    // made once, at build time, and no pointer to this text is kept.
    ShellUi::BuildText(panel.body, "DailyBonusAmount", "+" + std::to_string(bonus->DailyBonusAmount()) + " coins", 58,
                       Color{0.75f, 0.5f, 0.05f, 1}, {{0.5f, 0.5f}, {700, 80}, {0, -95}})
        ->bold = true;
    Ref<DailyBonus> self(bonus);
    ShellUi::BuildButton(panel.body, "DailyBonusCollect", "COLLECT", "ui_button_orange",
                         {{0.5f, 0}, {420, 130}, {0, 50}}, [self] {
                             if (auto* b = self.get()) b->OnCollectButtonClick();
                         });
}

void BuildRatePrompt(Transform* canvas) {
    // Covers the whole canvas with a dark layer at 0.6 opacity, and the prompt's body is its
    // child, so one switch hides both.
    RectTransform* root = ShellUi::BuildStretched(canvas, "RateUsPanel");
    root->gameObject()->AddComponent<Image>()->color = Color{0, 0, 0, 0.6f};
    // Placed on the canvas for the same reason as the resume offer: the component stays active
    // while its panel is switched off.
    auto* rate = canvas->gameObject()->AddComponent<RateUs>();
    rate->rateUsPanel = root->gameObject();
    Image* body = ShellUi::BuildImage(root->transform(), "RateUsContent", "ui_panel", ShellUi::PanelColor,
                                      {{0.5f, 0.5f}, LobbyLayout::RateBody, {0, 0}});
    // Lets the body take the touches that land on it.
    body->raycastTarget = true;
    ShellUi::BuildText(body->transform(), "RateUsTitle", "Enjoying Call Break?", 64, ShellUi::Ink,
                       {{0.5f, 1}, {820, 110}, {0, -60}})
        ->bold = true;
    // Steps of 120 from -240 put the five stars at -240, -120, 0, 120 and 240, centred on the
    // body.
    for (int i = 0; i < 5; ++i)
        ShellUi::BuildImage(body->transform(), "RateUsStar" + std::to_string(i), "ui_star", ShellUi::Gold,
                            {{0.5f, 0.5f}, {100, 100}, {-240.0f + 120.0f * static_cast<float>(i), 30}});
    rate->messageText = ShellUi::BuildText(body->transform(), "RateUsText", RateUs::AskLine, 40, ShellUi::Ink,
                                           {{0.5f, 0.5f}, {820, 60}, {0, -60}});
    Ref<RateUs> self(rate);
    // With the button below, centres 400 apart and widths of 360 leave 40 between the two answers.
    ShellUi::BuildButton(body->transform(), "RateUsYes", "RATE NOW", "ui_button_green", {{0.5f, 0}, {360, 130}, {-200, 60}},
                         [self] {
                             if (auto* r = self.get()) r->OnYesButtonClick();
                         });
    ShellUi::BuildButton(body->transform(), "RateUsNo", "LATER", "ui_button_gray", {{0.5f, 0}, {360, 130}, {200, 60}},
                         [self] {
                             if (auto* r = self.get()) r->OnNoButtonClick();
                         });
    // Switched off last, once the whole prompt is built; it is the RateUs component that holds the
    // panel.
    root->gameObject()->SetActive(false);
}
}  // namespace

void BuildLobbyScene() {
    Engine::BeginBuild();
    SceneObject* canvasObject = ShellUi::BuildCanvas("LobbyCanvas");
    Transform* canvas = canvasObject->transform();
    // The clips are loaded ahead of the panels and buttons whose clicks play them.
    canvasObject->AddComponent<UiAudioClips>()->LoadDefaultClips();
    BuildBackdrop(canvas);
    LobbyUiManager* lobby = BuildLobbyUi(canvas);
    BuildResumeOffer(canvas);
    BuildStatsPanel(canvas);
    BuildDailyDeal(canvas);
    // The inner call runs first, so the panel exists before its button. That also makes the button
    // a later object than the panel, which is why it is among the names moved back by DrawBefore
    // below.
    BuildHowToPlayButton(canvas, BuildHowToPlay(canvas));
    // The level row is added to the finished settings panel; if no panel came back,
    // BuildLevelSetting returns without adding anything.
    BuildLevelSetting(ShellUi::BuildSettingsPanel(canvas));
    // Needs the coin text, so it must come after BuildLobbyUi.
    BuildDailyBonus(canvas, lobby->coinText);
    BuildRatePrompt(canvas);
    // The result is used straight away, so BuildOnlineLobby must return a valid object. The scene
    // name set here is the online table's.
    BuildOnlineLobby(canvas)->tableScene = SceneNames::OnlineTableScene;
    ShellUi::BuildGameBackPanel(canvas, "Quit the game?");
    // The top bar, PLAY ONLINE and DAILY DEAL lie under every panel: an open panel dims them and takes their touches.
    ShellUi::DrawBefore(canvas, {"StatsButton", "HowToPlayButton", "SettingsButton", "PlayOnlineButton",
                                 "DailyDealButton"},
                        "StatsPanelBackground");
    // Must follow all the helpers whose objects it moves. It reads their current positions as the
    // landscape places and looks them up once by name, so an object built or moved afterwards
    // would be missed or put back to its old place. It also applies the fitting layout at once,
    // before the first Update.
    FitLobbyToScreen(canvas);
    Engine::EndBuild();
}

// Passes the builder as a function without running it; until this is called the scene manager has
// no builder from here for the lobby's name.
void RegisterLobbyScene() { SceneManager::Register(SceneNames::LobbyScene, BuildLobbyScene); }

// The list is built afresh at each call and handed over by value, so the caller owns its copy. The
// entries share their first string and differ in wording, delay and icon.
std::vector<NotificationInfo> LobbyReminders() {
    return {
        {"callbreak_reminders", "Your table is waiting", "Three players are ready for a round of Call Break.", 1,
         "ui_icon_hint"},
        {"callbreak_reminders", "Daily bonus ready", "Come back and collect your free coins.", 3, "ui_coin"},
        {"callbreak_reminders", "We miss you!", "Spades are still trump. Play a quick match today.", 7, "ui_star"},
    };
}
