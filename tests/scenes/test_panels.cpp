// Panels hold the screen and the back key closes the topmost one, in the lobby
// and at the table; the table has a menu for devices without a back key; the
// keyboard plays a hinted card and moves in the call panel.
#include <algorithm>

#include "LobbyTestSupport.h"
#include "ScreenChecks.h"
#include "game/GameManager.h"
#include "platform/Config.h"
#include "platform/Prefs.h"
#include "players/HintButton.h"
#include "players/Player.h"
#include "players/PlayerBidManager.h"
#include "scenes/CallbreakScene.h"
#include "scenes/TableLayout.h"
#include "shell/SettingsPanel.h"
#include "shell/StatsPanel.h"

namespace {
class PanelsTest : public LobbyTest {
protected:
    void StartLobby() {
        RegisterLobbyScene();
        RegisterCallbreakScene();
        BonusAlreadyCollected();
        StartApp();
        host.RunFor(1);
    }
    void StartMatch() {
        StartLobby();
        TapNamed("CallBreakButton");
        ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
        human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
    }
    static bool Shown(const std::string& background) {
        SceneObject* b = Engine::FindObject(background);
        return b && b->activeSelf();
    }
    void Back() {
        Input::KeyDown(KeyCode::Escape);
        host.RunFor(1);
    }
    static long DrawnAt(const DrawList& list, const std::string& name) {
        const auto it = std::find_if(list.ui.begin(), list.ui.end(), [&](const DrawUi& u) { return u.objectName == name; });
        return it == list.ui.end() ? -1 : static_cast<long>(it - list.ui.begin());
    }
    static Button* ButtonNamed(const std::string& name) {
        SceneObject* o = Engine::FindObject(name);
        return o ? o->GetComponent<Button>() : nullptr;
    }
    Player* human = nullptr;
};

// With RULES or STATS open the top bar lies under the dimming layer and takes no
// touch; GOT IT covers none of the rules' text.
TEST_F(PanelsTest, AnOpenPanelDimsTheTopBarAndTakesItsTouches) {
    StartLobby();
    for (const std::string open : {"HowToPlayButton", "StatsButton"}) {
        SCOPED_TRACE(open);
        const std::string background = open == "StatsButton" ? "StatsPanelBackground" : "HowToPlayBackground";
        TapNamed(open);
        host.RunFor(1);
        ASSERT_TRUE(Shown(background));
        const DrawList list = FrameDraw::Build();
        for (const std::string bar : {"StatsButton", "HowToPlayButton", "SettingsButton"}) {
            EXPECT_LT(DrawnAt(list, bar), DrawnAt(list, background)) << bar << " is drawn over the dimming layer";
            const Vec2 at = UiSystem::ScreenCenter(ButtonNamed(bar));
            EXPECT_NE(UiSystem::ButtonAt(at), ButtonNamed(bar)) << bar << " still takes touches";
            Input::PointerDown(at, true);
            host.Step();
            Input::PointerUp(at, true);
            host.RunFor(1);
        }
        EXPECT_FALSE(Shown("SettingsPanelBackground")) << "settings opened over the panel";
        if (open == "HowToPlayButton") {
            const DrawList rules = FrameDraw::Build();
            const auto got = std::find_if(rules.ui.begin(), rules.ui.end(),
                                          [](const DrawUi& u) { return u.objectName == "HowToPlayClose"; });
            ASSERT_NE(got, rules.ui.end());
            std::vector<const DrawUi*> paragraphs;
            for (const DrawUi& u : rules.ui)
                if (u.kind == DrawUi::Text && u.objectName.rfind("HowToPlayText", 0) == 0) paragraphs.push_back(&u);
            ASSERT_FALSE(paragraphs.empty());
            for (size_t i = 0; i < paragraphs.size(); ++i) {
                EXPECT_TRUE(BoxesApart(GlyphsOrBox(*got), GlyphsOrBox(*paragraphs[i])))
                    << "GOT IT covers " << paragraphs[i]->objectName;
                // The paragraphs lie apart from each other too.
                for (size_t j = i + 1; j < paragraphs.size(); ++j) {
                    EXPECT_TRUE(BoxesApart(GlyphsOrBox(*paragraphs[i]), GlyphsOrBox(*paragraphs[j])))
                        << paragraphs[i]->objectName << " runs into " << paragraphs[j]->objectName;
                }
            }
        }
        Back();
        EXPECT_FALSE(Shown(background));
    }
}

// Back closes the topmost panel (the quit dialog as NO); with nothing open it
// opens the quit dialog, as before.
TEST_F(PanelsTest, TheBackKeyClosesTheTopmostPanelInTheLobby) {
    StartLobby();
    SettingsPanel::instance()->ShowSettingsPanel();
    host.RunFor(1);
    Back();
    EXPECT_FALSE(Shown("SettingsPanelBackground"));
    EXPECT_FALSE(Shown("BackPanelBackground")) << "the back key asked to quit over the settings";
    for (const std::string open : {"HowToPlayButton", "StatsButton"}) {
        TapNamed(open);
        host.RunFor(1);
        Back();
        EXPECT_FALSE(Shown(open == "StatsButton" ? "StatsPanelBackground" : "HowToPlayBackground")) << open;
        EXPECT_FALSE(Shown("BackPanelBackground")) << open;
    }
    Back();
    EXPECT_TRUE(Shown("BackPanelBackground"));
    Back();
    EXPECT_FALSE(Shown("BackPanelBackground")) << "the back key on the quit dialog is NO";
    EXPECT_FALSE(Engine::IsQuitRequested());
    Back();
    EXPECT_TRUE(Shown("BackPanelBackground"));
}

// The lobby's own prompts take the back key as their dismiss control: the daily
// bonus collects (the gift is not lost), the rate prompt is LATER; the quit
// dialog does not open over them.
TEST_F(PanelsTest, TheBackKeyOverTheDailyBonusAndTheRatePromptDismissesThem) {
    struct Case {
        std::string name, background;
        bool bonus;  // today's gift is still to collect
    };
    for (const Case& c : {Case{"daily bonus", "DailyBonusBackground", true}, Case{"rate prompt", "RateUsPanel", false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Prefs::DeleteAll();
        RegisterLobbyScene();
        if (c.bonus) {
            SetToday(2026, 12, 23);
        } else {
            BonusAlreadyCollected();
            Config::Set("store.pageUrl", "https://example.org/callbreak");
            Prefs::SetInt("CoinKey", 5000);
        }
        StartApp();
        ASSERT_TRUE(host.RunUntil([&] { return Shown(c.background); }, 10));
        host.RunFor(1);
        const int threshold = Prefs::GetInt("RateUsFlagKey");
        Back();
        host.RunFor(2);
        EXPECT_FALSE(Shown("BackPanelBackground")) << "the back key asked to quit over the " << c.name;
        EXPECT_FALSE(Shown(c.background));
        if (c.bonus) {
            EXPECT_EQ(Label("CoinText")->text, "3000") << "the gift was not collected";
        } else {
            EXPECT_GT(Prefs::GetInt("RateUsFlagKey"), threshold) << "back is LATER";
            EXPECT_EQ(Prefs::GetInt("RateUsDoneKey"), 0);
        }
        Back();
        EXPECT_TRUE(Shown("BackPanelBackground")) << "with nothing open the back key asks to quit";
    }
}

// The table's menu: sound, settings, rules and leave, for a phone without a back
// key; back closes what it opened, then the menu.
TEST_F(PanelsTest, TheTablesMenuReachesSoundSettingsRulesAndLeave) {
    StartMatch();
    host.RunFor(2);
    TapNamed("TableMenuButton");
    host.RunFor(1);
    ASSERT_TRUE(Shown("TableMenuBackground"));
    const bool soundBefore = AudioManager::instance()->playSound;
    TapNamed("TableMenuSound");
    EXPECT_NE(AudioManager::instance()->playSound, soundBefore);
    TapNamed("TableMenuSound");
    EXPECT_EQ(AudioManager::instance()->playSound, soundBefore);
    TapNamed("TableMenuSettings");
    host.RunFor(1);
    EXPECT_TRUE(Shown("SettingsPanelBackground"));
    Back();
    EXPECT_FALSE(Shown("SettingsPanelBackground"));
    TapNamed("TableMenuButton");
    host.RunFor(1);
    TapNamed("TableMenuRules");
    host.RunFor(1);
    EXPECT_TRUE(Shown("HowToPlayBackground"));
    Back();
    EXPECT_FALSE(Shown("HowToPlayBackground"));
    EXPECT_FALSE(Shown("BackPanelBackground"));
    TapNamed("TableMenuButton");
    host.RunFor(1);
    Back();
    EXPECT_FALSE(Shown("TableMenuBackground"));
    TapNamed("TableMenuButton");
    host.RunFor(1);
    TapNamed("TableMenuLeave");
    host.RunFor(1);
    ASSERT_TRUE(Shown("BackPanelBackground"));
    Back();
    EXPECT_FALSE(Shown("BackPanelBackground"));
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene);
    TapNamed("TableMenuButton");
    host.RunFor(1);
    TapNamed("TableMenuLeave");
    host.RunFor(1);
    Tap(BackPanelControl("BackPanelYes"));
    host.RunFor(1);
    EXPECT_EQ(SceneManager::ActiveSceneName(), SceneNames::LobbyScene);
}

// The arrows move the chosen call; after HINT lifts a card, Enter plays that card.
TEST_F(PanelsTest, ArrowsMoveTheCallAndEnterPlaysTheHintedCard) {
    StartMatch();
    ASSERT_TRUE(host.RunUntil([this] { return human->IsCallRequestOpen(); }, 30));
    host.RunFor(1);
    auto* bids = Engine::FindObject(TableLayout::BidPanelName)->GetComponent<PlayerBidManager>();
    auto press = [this](KeyCode k) {
        Input::KeyDown(k);
        host.Step();
    };
    const int start = bids->CurrentBid();
    press(KeyCode::Right);
    EXPECT_EQ(bids->CurrentBid(), start + 1);
    press(KeyCode::Left);
    press(KeyCode::Left);
    EXPECT_EQ(bids->CurrentBid(), std::max(1, start - 1));
    press(KeyCode::Digit2);
    press(KeyCode::Down);
    EXPECT_EQ(bids->CurrentBid(), 8) << "down moves a row of six";
    press(KeyCode::Up);
    EXPECT_EQ(bids->CurrentBid(), 2);
    press(KeyCode::Up);
    EXPECT_EQ(bids->CurrentBid(), 2) << "no row above";
    press(KeyCode::Left);
    press(KeyCode::Left);
    EXPECT_EQ(bids->CurrentBid(), 1);
    press(KeyCode::Return);
    EXPECT_EQ(human->calledTricks, 1);
    ASSERT_TRUE(host.RunUntil([this] { return human->IsSelectingCard(); }, 30));
    host.RunFor(0.6);
    auto* hint = Engine::FindObject(TableLayout::TableHintName)->GetComponent<HintButton>();
    TapNamed(TableLayout::TableHintName + "Button");
    host.RunFor(0.5);
    SceneObject* hinted = hint->HintedCard();
    ASSERT_NE(hinted, nullptr);
    SceneObject* played = nullptr;
    GameManager::CardPlayedEvent.Subscribe(
        this, [&](GameManager*, int seat, int, CallBreakCard*, SceneObject* card, const std::vector<SceneObject*>&) {
            if (seat == 0) played = card;
        });
    press(KeyCode::Return);
    host.Step();
    GameManager::CardPlayedEvent.Unsubscribe(this);
    EXPECT_EQ(played, hinted) << "Enter did not play the hinted card";
}
}  // namespace

namespace {
// The settings' switches look different ON and OFF, are kept under their keys and
// take effect: the four-colour deck repaints clubs and diamonds (the cards keep
// their names), larger text draws every text larger.
TEST_F(PanelsTest, TheSettingsSwitchesShowOnAndOffAndTakeEffect) {
    StartLobby();
    SettingsPanel::instance()->ShowSettingsPanel();
    host.RunFor(1);
    auto face = [](const std::string& name) { return Engine::FindObject(name)->GetComponent<Image>()->sprite->name; };
    const std::vector<std::pair<std::string, std::string>> switches = {
        {"ReduceMotionToggle", "ReduceMotion"}, {"FourColourDeckToggle", "FourColourDeck"}, {"LargeTextToggle", "LargeText"}};
    for (const auto& [button, key] : switches) {
        const std::string off = face(button);
        EXPECT_EQ(Label(button + "Label")->text, "OFF");
        TapNamed(button);
        EXPECT_EQ(Prefs::GetInt(key), 1) << key;
        EXPECT_EQ(Label(button + "Label")->text, "ON");
        EXPECT_NE(face(button), off) << button << " looks the same ON and OFF";
    }
    // The deck: clubs and diamonds in their own colours, under the same names.
    EXPECT_EQ(TextureRegistry::Get("C_7")->name, "C_7");
    EXPECT_EQ(TextureRegistry::Get("C_7")->Picture(), "C_7~4");
    EXPECT_EQ(TextureRegistry::Get("D_K")->Picture(), "D_K~4");
    EXPECT_EQ(TextureRegistry::Get("S_A")->Picture(), "S_A");
    EXPECT_EQ(TextureRegistry::Get("H_2")->Picture(), "H_2");
    // Larger text.
    auto sizeOf = [](const std::string& name) {
        for (const DrawUi& u : FrameDraw::Build().ui)
            if (u.objectName == name && u.kind == DrawUi::Text) return u.fontSize;
        return 0.0f;
    };
    const float large = sizeOf("SettingsTitle");
    TapNamed("LargeTextToggle");
    EXPECT_EQ(Prefs::GetInt("LargeText"), 0);
    EXPECT_GT(large, sizeOf("SettingsTitle") * 1.1f);
    // Back on: a new table draws the four-colour faces and stays large.
    TapNamed("LargeTextToggle");
    SettingsPanel::instance()->HideSettingPanel();
    host.RunFor(1);
    TapNamed("CallBreakButton");
    ASSERT_TRUE(host.RunUntil([] { return !FrameDraw::Build().world.empty(); }, 10));
    ASSERT_TRUE(host.RunUntil(
        [] {
            const DrawList list = FrameDraw::Build();
            return std::any_of(list.world.begin(), list.world.end(), [](const DrawQuad& q) {
                return q.texture.size() > 3 && q.texture.find("~4") != std::string::npos;
            });
        },
        30));
    EXPECT_EQ(UiSystem::TextScale(), SettingsPanel::LargeTextScale);
}
}  // namespace
