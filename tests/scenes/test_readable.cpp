// Readable and tappable at every supported size, checked over the draw list of
// each screen: every button a finger can reach takes touches over at least 44x44
// CSS pixels and no two of them share a point; every text is at least 12 CSS
// pixels tall (on screens 360 CSS pixels wide and more); every text stands out
// from what lies under it by a contrast of at least 4.5:1.
#include <algorithm>
#include <cmath>
#include <functional>

#include "LobbyTestSupport.h"
#include "art/AssetFactory.h"
#include "players/Player.h"
#include "presentation/ScoreboardManager.h"
#include "scenes/CallbreakScene.h"
#include "scenes/TableLayout.h"
#include "services/HouseAdsClient.h"
#include "shell/SettingsPanel.h"
#include "shell/StatsPanel.h"

namespace {
// w and h are device pixels and ratio is device pixels per CSS pixel, so 1170 at ratio 3 is 390
// CSS pixels wide.
struct Size {
    int w, h;
    float ratio;
};
// A small phone window, a phone's page (390x844 at 3 device pixels each), portrait and landscape windows.
const Size kSizes[] = {{320, 480, 1}, {390 * 3, 844 * 3, 3}, {720, 1280, 1}, {1280, 720, 1}};

float Linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float Luminance(Color c) { return 0.2126f * Linear(c.r) + 0.7152f * Linear(c.g) + 0.0722f * Linear(c.b); }
// The order of the arguments does not matter. The 0.05 keeps black from dividing by zero and
// limits the result to 1.05 / 0.05 = 21 for white against black.
float Contrast(Color a, Color b) {
    const float la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}
// Blends by the top colour's alpha and returns an opaque colour, so below must already be opaque;
// half-transparent white over black gives 0.5 in each channel.
Color Over(Color top, Color below) {
    const float a = std::clamp(top.a, 0.0f, 1.0f);
    return {top.r * a + below.r * (1 - a), top.g * a + below.g * (1 - a), top.b * a + below.b * (1 - a), 1};
}
Color Times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// The colour an item paints under a point, where the test knows it: flat rects,
// the white panel and disc sprites tinted, the buttons at the light top of their faces.
std::optional<Color> Paint(const DrawUi& u) {
    if (u.kind == DrawUi::Rect) return u.color;
    if (u.texture == "ui_panel" || u.texture == "ui_round") return u.color;
    const std::pair<const char*, Color> buttons[] = {{"ui_button_green", ButtonColors::Green},
                                                     {"ui_button_red", ButtonColors::Red},
                                                     {"ui_button_blue", ButtonColors::Blue},
                                                     {"ui_button_orange", ButtonColors::Orange},
                                                     {"ui_button_gray", ButtonColors::Gray}};
    for (const auto& [name, base] : buttons)
        if (u.texture == name) {
            // The shade factor can lift a channel past 1, so each is capped before the item's own
            // tint is applied.
            const float k = ButtonColors::TopShade;
            const Color top{std::min(1.0f, base.r * k), std::min(1.0f, base.g * k), std::min(1.0f, base.b * k), 1};
            return Times(top, u.color);
        }
    // An unknown picture yields no colour; Check then keeps the colour found beneath it.
    return std::nullopt;
}

bool Inside(const DrawUi& u, Vec2 p) { return p.x >= u.x && p.x <= u.x + u.w && p.y >= u.y && p.y <= u.y + u.h; }

// Adds resizing and the draw-list checks to the lobby fixture. A test brings up a screen and calls
// CheckEverySize, which resizes to each entry of kSizes and runs Check on what is drawn there.
class ReadableTest : public LobbyTest {
protected:
    void Resize(int w, int h, float ratio) {
        Screen::width = w;
        Screen::height = h;
        Screen::pixelRatio = ratio;
        // The first frame lets the layout see the new size; the 0.8 seconds after it let any
        // movement come to rest before positions are measured.
        host.Step();
        host.RunFor(0.8);
    }
    void TearDown() override {
        // The ratio is static and would carry over into the next test, so it is put back here.
        Screen::pixelRatio = 1;
        LobbyTest::TearDown();
    }
    // Every check at every size for what is on screen now.
    void CheckEverySize(const std::string& screen) {
        for (const Size& s : kSizes) {
            Resize(s.w, s.h, s.ratio);
            SCOPED_TRACE(screen + " at " + std::to_string(static_cast<int>(s.w / s.ratio)) + "x" +
                         std::to_string(static_cast<int>(s.h / s.ratio)));
            Check(s);
        }
        // Ends on the landscape window at ratio 1, so that the test's next taps meet the same
        // layout whichever size was checked last.
        Resize(1280, 720, 1);
    }
    void Check(const Size& s) {
        const DrawList list = FrameDraw::Build();
        const float W = static_cast<float>(s.w), H = static_cast<float>(s.h);
        // Allows one pixel of rounding. Text that reaches further off the screen is skipped, not
        // failed.
        auto onScreen = [&](const DrawUi& u) { return u.x >= -1 && u.y >= -1 && u.x + u.w <= W + 1 && u.y + u.h <= H + 1; };
        // What lies behind the topmost dimming layer is out of play.
        size_t first = 0;
        // There is no break, so the last match, the topmost layer, decides. A layer counts when
        // its name contains Background, it spans the width and its alpha is at least 0.5; without
        // one, first stays 0 and everything is checked.
        for (size_t i = 0; i < list.ui.size(); ++i)
            if (list.ui[i].objectName.find("Background") != std::string::npos && list.ui[i].w >= W - 1 &&
                list.ui[i].color.a >= 0.5f)
                first = i + 1;
        const Color ground = list.world.empty() ? list.clearColor : TableLayout::Felt;
        for (size_t i = first; i < list.ui.size(); ++i) {
            const DrawUi& t = list.ui[i];
            if (t.kind != DrawUi::Text || !onScreen(t)) continue;
            // The 320 pixel window is exempt from the size rule, while 1170 / 3 = 390 falls under
            // it.
            if (s.w / s.ratio >= 360) {
                EXPECT_GE(t.fontSize / s.ratio, 12.0f - 0.01f) << "'" << t.text << "' (" << t.objectName << ") is small";
            }
            Color under = ground;
            const Vec2 centre{t.x + t.w / 2, t.y + t.h / 2};
            // Starts at 0 rather than first, because the dimming layer and whatever shows through
            // it are part of the colour behind the text. The list runs from bottom to top, so each
            // item is blended over the result so far.
            for (size_t j = 0; j < i; ++j)
                if (list.ui[j].kind != DrawUi::Text && Inside(list.ui[j], centre))
                    if (auto paint = Paint(list.ui[j])) under = Over(*paint, under);
            // The text is blended with its ground first, so faded text is measured as it appears.
            const float contrast = Contrast(Over(t.color, under), under);
            EXPECT_GE(contrast, 4.5f) << "'" << t.text << "' (" << t.objectName << ") stands out by " << contrast << ":1";
        }
        // The buttons a finger can reach: on screen, and the button a touch on their centre hits.
        std::vector<std::pair<std::string, UiRect>> reachable;
        // An inactive object ends the walk for its whole subtree, whereas a button that is not
        // interactable is only left out itself and its children are still visited.
        std::function<void(Transform*)> walk = [&](Transform* t) {
            if (!t->gameObject()->activeSelf()) return;
            if (auto* b = t->gameObject()->GetComponent<Button>(); b && b->interactable) {
                const UiRect r = b->gameObject()->GetComponent<RectTransform>()->ScreenRect();
                const bool shown = r.x >= -1 && r.y >= -1 && r.x + r.w <= W + 1 && r.y + r.h <= H + 1;
                // The centre must hit this very button, which drops those covered by a panel. The
                // area recorded is the one that takes touches, not the drawn rectangle.
                if (shown && UiSystem::ButtonAt(UiSystem::ScreenCenter(b)) == b)
                    reachable.emplace_back(b->gameObject()->name, UiSystem::TapRect(b));
            }
            for (int i = 0; i < t->childCount(); ++i) walk(t->GetChild(i));
        };
        for (SceneObject* root : Engine::RootObjects())
            if (root->GetComponent<Canvas>()) walk(root->transform());
        // Without a single button the loops below would pass with nothing checked.
        EXPECT_FALSE(reachable.empty());
        // At ratio 3 this is 44 * 3 - 0.5 = 131.5 device pixels; the half pixel forgives rounding.
        const float least = 44 * s.ratio - 0.5f;
        for (size_t i = 0; i < reachable.size(); ++i) {
            const auto& [name, r] = reachable[i];
            EXPECT_TRUE(r.w >= least && r.h >= least)
                << name << " takes touches over " << r.w / s.ratio << "x" << r.h / s.ratio << " CSS pixels";
            for (size_t j = i + 1; j < reachable.size(); ++j) {
                const UiRect& o = reachable[j].second;
                const bool apart = r.x + r.w <= o.x + 0.5f || o.x + o.w <= r.x + 0.5f || r.y + r.h <= o.y + 0.5f ||
                                   o.y + o.h <= r.y + 0.5f;
                EXPECT_TRUE(apart) << name << " and " << reachable[j].first << " share touches";
            }
        }
    }
};

TEST_F(ReadableTest, TheLobbyAndItsPanels) {
    AdsClient::Install(std::make_shared<HouseAdsClient>());
    RegisterLobbyScene();
    RegisterCallbreakScene();
    BonusAlreadyCollected();
    StartApp();
    host.RunFor(1);
    CheckEverySize("lobby");
    // Name, open and close for each panel. The calls run only inside the loop, after the app has
    // started, and each panel is closed before the next opens so that it cannot cover it.
    const std::vector<std::tuple<std::string, std::function<void()>, std::function<void()>>> panels = {
        {"settings", [] { SettingsPanel::instance()->ShowSettingsPanel(); }, [] { SettingsPanel::instance()->HideSettingPanel(); }},
        {"stats", [] { StatsPanel::instance()->ShowStatsPanel(); }, [] { StatsPanel::instance()->HideStatsPanel(); }},
        {"rules", [this] { TapNamed("HowToPlayButton"); }, [this] { TapNamed("HowToPlayClose"); }},
        {"quit", [] { GameBackPanel::instance()->ShowBackPanel(); }, [] { GameBackPanel::instance()->HideBackPanel(); }},
        {"ad", [] { AdManager::instance()->ShowInterstitialAd(); }, [] { AdManager::instance()->HandleBackKey(); }},
    };
    for (const auto& [name, open, close] : panels) {
        open();
        host.RunFor(1);
        CheckEverySize(name);
        close();
        host.RunFor(1);
    }
}

TEST_F(ReadableTest, TheTableWhileCallingPlayingAndScoring) {
    RegisterLobbyScene();
    RegisterCallbreakScene();
    BonusAlreadyCollected();
    StartApp();
    host.RunFor(1);
    TapNamed("CallBreakButton");
    Player* human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
    ASSERT_TRUE(host.RunUntil([&] { return human->IsCallRequestOpen(); }, 30));
    host.RunFor(1);
    CheckEverySize("the call");
    TapNamed("TableMenuButton");
    host.RunFor(1);
    CheckEverySize("the menu");
    // The menu has to be gone before the call is confirmed, as it lies over the call panel.
    TapNamed("TableMenuClose");
    host.RunFor(1);
    Tap(Engine::FindObject(TableLayout::BidOkName)->GetComponent<Button>());
    ASSERT_TRUE(host.RunUntil([&] { return human->IsSelectingCard(); }, 30));
    host.RunFor(0.8);
    CheckEverySize("the play");
    // Shown directly instead of playing a round to its end; it comes last because the match is not
    // continued afterwards.
    ScoreboardManager::instance()->ShowScoreboard(false, -1);
    host.RunFor(1);
    CheckEverySize("the scoreboard");
}
}  // namespace
