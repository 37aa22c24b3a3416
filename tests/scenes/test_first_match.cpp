// A first match teaches: each note shows once at its moment (the call, following
// suit, spades as trump, the scoreboard), goes away by itself or at a touch, takes
// no touch from the table and is remembered in the preferences.
#include <set>

#include "LobbyTestSupport.h"
#include "game/GameManager.h"
#include "players/Player.h"
#include "scenes/CallbreakScene.h"
#include "scenes/FirstMatchTips.h"
#include "scenes/TableLayout.h"

namespace {
class FirstMatchTest : public LobbyTest {
protected:
    void TearDown() override {
        Log::SetSink(previous);
        LobbyTest::TearDown();
    }
    void Start() {
        previous = Log::SetSink([this](LogLevel, const std::string& text) {
            const std::string mark = "First match note: ";
            if (text.rfind(mark, 0) == 0) shown.push_back(text.substr(mark.size()));
        });
        RegisterLobbyScene();
        RegisterCallbreakScene();
        BonusAlreadyCollected();
        StartApp();
        host.RunFor(1);
    }
    // Plays on with the keyboard (first legal card, call 2) until done() or the time is up.
    template <class F>
    void PlayUntil(F done) {
        Player* human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
        while (!done() && Engine::Time() < 1500) {
            if (human->IsCallRequestOpen()) {
                host.RunFor(1);
                Input::KeyDown(KeyCode::Digit2);
                host.Step();
                Input::KeyDown(KeyCode::Return);
            } else if (human->IsSelectingCard()) {
                host.RunFor(0.6);
                Input::KeyDown(KeyCode::Return);
                host.Step();
                Input::KeyDown(KeyCode::Return);
            } else if (SceneObject* next = Engine::FindObject(TableLayout::NextRoundName);
                       next && next->activeInHierarchy() && human->distributedCards.empty()) {
                host.RunFor(1);
                next->GetComponent<Button>()->Click();
                host.Step();
            }
            if (!host.FastForward()) host.Step();
        }
    }
    static FirstMatchTips* Tips() { return Engine::FindObject("TableCanvas")->GetComponent<FirstMatchTips>(); }
    std::vector<std::string> shown;
    Log::Sink previous;
};

TEST_F(FirstMatchTest, EachNoteShowsOnceAtItsMomentAndIsRemembered) {
    Start();
    TapNamed("CallBreakButton");
    Player* human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
    ASSERT_TRUE(host.RunUntil([&] { return human->IsCallRequestOpen(); }, 30));
    // The call's note shows with the bid panel; it takes none of the panel's touches.
    ASSERT_TRUE(Tips()->Showing());
    EXPECT_EQ(Label("TipText")->text, FirstMatchTips::Call.text);
    EXPECT_EQ(Prefs::GetInt(FirstMatchTips::Call.key), 1);
    const Vec2 onNote = UiSystem::ScreenCenter(Engine::FindObject("TipBox")->GetComponent<RectTransform>());
    EXPECT_FALSE(Engine::FindObject("TipBox")->GetComponent<Image>()->raycastTarget);
    // A touch on it puts it away.
    Input::PointerDown(onNote, true);
    host.Step();
    Input::PointerUp(onNote, true);
    host.Step();
    EXPECT_FALSE(Tips()->Showing());

    int rounds = 0;
    GameManager::RoundScoredEvent.Subscribe(this, [&](GameManager*, const std::vector<float>&) { ++rounds; });
    PlayUntil([&] { return rounds == 2; });
    GameManager::RoundScoredEvent.Unsubscribe(this);
    ASSERT_EQ(rounds, 2);
    // Every note showed, each once, and each is kept.
    const std::set<std::string> distinct(shown.begin(), shown.end());
    EXPECT_EQ(distinct.size(), shown.size()) << "a note showed twice";
    for (const FirstMatchTips::Tip& tip :
         {FirstMatchTips::Call, FirstMatchTips::Follow, FirstMatchTips::Trump, FirstMatchTips::Scoreboard}) {
        EXPECT_TRUE(distinct.count(tip.key)) << tip.key << " never showed";
        EXPECT_EQ(Prefs::GetInt(tip.key), 1) << tip.key;
    }
    // A note goes away by itself.
    host.RunFor(FirstMatchTips::Seconds + 1);
    EXPECT_FALSE(Tips()->Showing());

    // The next match teaches nothing again.
    shown.clear();
    SceneManager::LoadSceneNow(SceneNames::LobbyScene);
    host.Step();
    host.RunFor(1);
    TapNamed("CallBreakButton");
    ASSERT_TRUE(host.RunUntil([&] { return human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>(),
                                          human->IsCallRequestOpen(); },
                              30));
    EXPECT_FALSE(Tips()->Showing());
    EXPECT_TRUE(shown.empty());
}
}  // namespace
