// The demo's taps through a host that delivers them late, as a slow phone page does:
// a press that closes a panel is not followed by another press of the same button
// while the panel slides away (which would land on whatever lies under it).
#include <deque>

#include "app/DemoDirector.h"
#include "app/DemoHost.h"
#include "game/GameManager.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Prefs.h"
#include "scenes/DailyDeal.h"
#include "scenes/DailyPanel.h"
#include "scenes/LobbyTestSupport.h"
#include "services/HouseAdsClient.h"
#include "shell/AdManager.h"
#include "shell/DailyBonus.h"

namespace {
// Holds each press and release for `delay` engine seconds before it reaches the engine.
class LateHost : public DemoHost {
public:
    explicit LateHost(double delay) : delay(delay) {}
    void SetBeforeFrame(std::function<void()> fn) override { before = std::move(fn); }
    void SetAfterDraw(std::function<void()> fn) override { after = std::move(fn); }
    void PushPointer(bool down, Vec2 pixel) override { held.push_back({down, pixel, Engine::Time() + delay}); }
    void PushEscape(bool) override { Input::KeyDown(KeyCode::Escape); }
    bool HasPendingInput() override { return !held.empty(); }
    bool SaveScreenshot(const std::string&, const std::filesystem::path&) override { return true; }
    double LastFrameCpuMs() const override { return 0; }
    double ProcessCpuSeconds() const override { return -1; }

    // What arrived by now goes to the engine's queue, as the browser's events do between frames.
    void Deliver() {
        while (!held.empty() && held.front().due <= Engine::Time()) {
            const Held h = held.front();
            held.pop_front();
            if (h.down) Input::PointerDown(h.at, true);
            else Input::PointerUp(h.at, true);
        }
    }
    std::function<void()> before, after;

private:
    struct Held {
        bool down;
        Vec2 at;
        double due;
    };
    double delay;
    std::deque<Held> held;
};

class DemoTapsTest : public LobbyTest {
protected:
    void TearDown() override {
        Screen::pixelRatio = 1;
        DailyPanel::ShowBoardOnReturn().clear();
        LobbyTest::TearDown();
    }
    // Frames with the director's hooks around them, as a host runs them.
    static void Frame(LateHost& late, HeadlessHost& host) {
        late.Deliver();
        if (late.before) late.before();
        host.Step(0.1);
        if (late.after) late.after();
    }
};

TEST_F(DemoTapsTest, ASlowPhonePageStartsTheVariantTheDemoTappedAfterTheDailyBonus) {
    // A phone in portrait, where the bonus panel's COLLECT lies over CALL BRIDGE; the
    // bonus is due. Each tap reaches the engine 1.5 engine seconds after it was made
    // (a quarter of a second at the demo's speed of 6).
    Screen::width = 1170;
    Screen::height = 2532;
    Screen::pixelRatio = 3;
    StartApp();
    LateHost late(1.5);
    DemoDirector demo(late, 7, "", 0);
    bool bonusShown = false;
    for (int frame = 0; frame < 2000 && SceneManager::ActiveSceneName() == SceneNames::LobbyScene; ++frame) {
        late.Deliver();
        if (late.before) late.before();
        host.Step(0.1);
        if (late.after) late.after();
        if (DailyBonus* bonus = DailyBonus::instance().get(); bonus && bonus->IsShown()) bonusShown = true;
    }
    ASSERT_TRUE(bonusShown) << "the daily bonus did not open: the fault's setting is missing";
    ASSERT_EQ(SceneManager::ActiveSceneName(), SceneNames::CallbreakScene) << "no match started";
    EXPECT_EQ(Prefs::GetInt("IsCallBreak", -1), 0) << "the demo tapped CALL BREAK but Call Bridge started";
}
// Back from the daily match, the lobby shows its leaderboard, which the demo waits to
// picture; a full-screen ad that comes up meanwhile stops the game's clock, so the
// picture's moment never came and the demo stood there until its time ran out.
TEST_F(DemoTapsTest, TheDailyDemoClosesTheAdThatStopsTheClockBeforeItsLeaderboardPicture) {
    AdsClient::Install(std::make_shared<HouseAdsClient>());
    BonusAlreadyCollected();
    StartApp();
    host.RunFor(1);  // the interstitial loads
    DailyDeal::State state;
    DailyDeal::Entry played;
    played.date = DailyDeal::Today();
    played.variant = "callbreak";
    played.finished = true;
    state.entries.push_back(played);
    ASSERT_TRUE(DailyDeal::Save(state));
    LateHost late(0);  // the clock stops with the ad: input comes in the next frame
    DemoDirector demo(late, 7, "", 0);
    demo.PlayDailyDeal();
    GameManager::MatchEndedEvent.Raise(nullptr, 0);  // the daily match has ended
    DailyPanel::ShowBoardOnReturn() = "callbreak";
    SceneManager::LoadSceneNow(SceneNames::LobbyScene);
    for (int frame = 0; frame < 5; ++frame) Frame(late, host);
    const auto shown = [](const char* name) {
        const SceneObject* obj = Engine::FindObject(name);
        return obj && obj->activeInHierarchy();
    };
    ASSERT_TRUE(shown("DailyBoardView"));
    AdManager::instance()->ShowInterstitialAd();
    host.Step();
    ASSERT_TRUE(Engine::IsPaused()) << "no ad shows";
    for (int frame = 0; frame < 600 && !Engine::IsQuitRequested(); ++frame) Frame(late, host);
    EXPECT_TRUE(Engine::IsQuitRequested()) << "the demo did not end after picturing the leaderboard";
    EXPECT_FALSE(Engine::IsPaused()) << "the ad is still up";
}
}  // namespace
