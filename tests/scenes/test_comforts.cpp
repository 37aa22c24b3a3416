// The table's comforts: the speed and reduce-motion settings kept in the
// preferences, the last trick on demand, and the lobby's rules panel.
#include "LobbyTestSupport.h"
#include "game/GameManager.h"
#include "game/Rules.h"
#include "platform/FloatText.h"
#include "players/Player.h"
#include "scenes/CallbreakScene.h"
#include "scenes/TableLayout.h"
#include "scenes/TableMarks.h"
#include "shell/MotionSettings.h"

namespace {
// Plays the real table from the lobby. Start brings up the app with the stored settings and leaves
// the lobby open; a case then taps its way to a table or a panel, and PlayUntil moves a match on
// to the moment the case looks at.
class ComfortsTest : public LobbyTest {
protected:
    void Start() {
        RegisterLobbyScene();
        // Has to come before StartApp, whose RegisterTableIfMissing would otherwise register the
        // placeholder, which plays no match.
        RegisterCallbreakScene();
        // Set before the app starts, so that no bonus panel lies over the buttons the cases tap.
        BonusAlreadyCollected();
        StartApp();
        host.RunFor(1);
    }
    // Runs the match, the human playing its first legal card from the keyboard when asked.
    void PlayUntil(const std::function<bool()>& done) {
        auto* human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
        // Running out of these 300 engine seconds ends the loop without a failure, so the caller
        // has to check its own condition afterwards.
        const double limit = Engine::Time() + 300;
        while (!done() && Engine::Time() < limit) {
            // Only card turns are answered, neither a call request nor the next round's button.
            // That is enough for the first round of Call Bridge, which has no calls, but not for a
            // match beyond it.
            if (human->IsSelectingCard()) {
                host.RunFor(0.6);
                Input::KeyDown(KeyCode::Return);
                host.Step();
                // The step above keeps the two presses in separate frames; this one is taken up
                // when the loop below moves the host on.
                Input::KeyDown(KeyCode::Return);
            }
            if (!host.FastForward()) host.Step();
        }
    }
};

TEST_F(ComfortsTest, SpeedAndReduceMotionAreStoredAndApplied) {
    Start();
    EXPECT_EQ(Engine::TimeScale(), 1.0);
    TapNamed("SettingsButton");
    host.RunFor(1);
    // FAST comes round again at the end so that the value left in the preferences is not the
    // default: 2 is stored, and the next run has to turn it back into 1.6.
    const std::vector<std::pair<std::string, double>> speeds = {{"SpeedFAST", 1.6}, {"SpeedSLOW", 0.7}, {"SpeedNORMAL", 1.0}, {"SpeedFAST", 1.6}};
    for (const auto& [button, scale] : speeds) {
        TapNamed(button);
        EXPECT_EQ(Engine::TimeScale(), scale) << button;
    }
    EXPECT_EQ(Prefs::GetInt(MotionSettings::SpeedKey), 2);
    TapNamed("ReduceMotionToggle");
    EXPECT_EQ(Prefs::GetInt(MotionSettings::ReduceMotionKey), 1);
    EXPECT_EQ(Label("ReduceMotionToggleLabel")->text, "ON");

    // The next run starts at the stored speed.
    Restart();
    // Back at 1.0 before Start, so the 1.6 seen after it can only come from the stored preference.
    EXPECT_EQ(Engine::TimeScale(), 1.0);
    Start();
    EXPECT_EQ(Engine::TimeScale(), 1.6);
    // A stored value out of range reads as Normal.
    Prefs::SetInt(MotionSettings::SpeedKey, 7);
    MotionSettings::ApplyStored();
    EXPECT_EQ(Engine::TimeScale(), 1.0);
}

TEST_F(ComfortsTest, ReduceMotionShortensTheShuffleAndTheCollection) {
    // Plays up to the second trick's first turn and returns two lengths in engine seconds: from
    // the tap in the lobby to the deal, and from the first trick's decision to the next turn.
    auto shuffleAndFirstTrick = [this](bool reduce) {
        Restart();
        // Written between Restart and Start, so the app comes up with the setting already in
        // place.
        Prefs::SetInt(MotionSettings::ReduceMotionKey, reduce ? 1 : 0);
        Start();
        // -1 stands for "not seen yet"; the handlers below test for it to keep the first moment
        // only.
        double dealtAt = -1, decidedAt = -1, nextTurnAt = -1;
        GameManager::CardsDealtEvent.Subscribe(this, [&](GameManager*) { dealtAt = Engine::Time(); });
        GameManager::TrickDecidedEvent.Subscribe(this, [&](GameManager*, int) {
            if (decidedAt < 0) decidedAt = Engine::Time();
        });
        // Turns are announced during the first trick too; only the first one after its decision
        // marks the end of the collection.
        GameManager::SeatTurnEvent.Subscribe(this, [&](GameManager*, int) {
            if (decidedAt >= 0 && nextTurnAt < 0) nextTurnAt = Engine::Time();
        });
        const double started = Engine::Time();
        TapNamed("CallBridgeButton");  // no calls in the first round: the first trick follows the deal
        PlayUntil([&] { return nextTurnAt >= 0; });
        // The handlers write to locals of this call, and the second run subscribes again under the
        // same key, so they must be gone before returning.
        GameManager::CardsDealtEvent.Unsubscribe(this);
        GameManager::TrickDecidedEvent.Unsubscribe(this);
        GameManager::SeatTurnEvent.Unsubscribe(this);
        // Started at 5, dealt at 9, decided at 20 and the next turn at 21.5 give {4, 1.5}.
        return std::pair{dealtAt - started, nextTurnAt - decidedAt};
    };
    const auto normal = shuffleAndFirstTrick(false);
    const auto reduced = shuffleAndFirstTrick(true);
    // The shuffle has to save more than 1.5 seconds: if it normally takes 4, the reduced one must
    // stay under 2.5.
    EXPECT_LT(reduced.first, normal.first - 1.5) << "the shuffle";
    EXPECT_LT(reduced.second, normal.second) << "the collection";
    EXPECT_GE(reduced.second, 1.0) << "the finished trick is still held";
}

// LAST TRICK shows who played each card with the winner marked, until pressed again;
// the seat that led the trick carries a mark; the strip tells the round and, once a
// round is scored, each seat's total.
TEST_F(ComfortsTest, TheLastTrickShowsWhoPlayedEachCardAndWhoWonUntilPressedAgain) {
    Start();
    TapNamed("CallBridgeButton");
    auto* marks = Engine::FindObject("TableCanvas")->GetComponent<TableMarks>();
    ASSERT_NE(marks, nullptr);
    EXPECT_FALSE(marks->ShowLastTrick());  // nothing finished yet
    int tricks = 0;
    GameManager::TrickDecidedEvent.Subscribe(this, [&](GameManager*, int) { ++tricks; });
    int leader = -1;
    GameManager::CardPlayedEvent.Subscribe(
        this, [&](GameManager*, int seat, int, CallBreakCard*, SceneObject*, const std::vector<SceneObject*>&) {
            // Later cards fire the event as well; the first one played belongs to the seat that
            // led.
            if (leader < 0) leader = seat;
        });
    int winner = -1;
    GameManager::TrickDecidedEvent.Subscribe(this, [&](GameManager*, int w) { winner = w; });
    // Stops as soon as the trick is decided, while the lead mark still belongs to the seat that
    // opened it.
    PlayUntil([&] { return tricks == 1; });
    GameManager::TrickDecidedEvent.Unsubscribe(this);
    GameManager::CardPlayedEvent.Unsubscribe(this);
    ASSERT_EQ(tricks, 1);
    ASSERT_GE(leader, 0);
    EXPECT_EQ(marks->LeadSeat(), leader);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Engine::FindObject("LeadMark" + std::to_string(i))->activeSelf(), i == leader) << i;
    // The strip: the round, then every seat's total (0 before the first round is scored).
    const std::string strip = Label("MatchStatus")->text;
    // rfind from position 0 matches only at the very start of the strip. The bytes C2 B7 are the
    // middle dot in UTF-8, which separates the seats.
    EXPECT_EQ(strip.rfind("First to 30, round 1\nYou 0 \xC2\xB7 ", 0), 0u) << strip;
    for (int i = 1; i < 4; ++i) {
        const std::string name = Label("AvatarName" + std::to_string(i))->text;
        EXPECT_NE(strip.find("\xC2\xB7 " + name + " 0"), std::string::npos) << strip;
    }

    TapNamed("LastTrickButton");
    SceneObject* view = Engine::FindObject("LastTrickView");
    ASSERT_TRUE(view->activeSelf());
    int shown = 0;
    for (int i = 0; i < 4; ++i) {
        // A card object that is active but has no picture does not count as shown.
        auto* card = Engine::FindObject("LastTrickCard" + std::to_string(i))->GetComponent<Image>();
        if (card->gameObject()->activeSelf() && card->sprite) ++shown;
    }
    EXPECT_EQ(shown, 4);
    EXPECT_FALSE(Label("LastTrickName0")->text.empty());
    // The winner's card is marked and its name says so.
    ASSERT_TRUE(Engine::FindObject("LastTrickWinner")->activeSelf());
    int saidWon = 0;
    // Each comparison adds 0 or 1, so a sum of 1 means exactly one seat is named as the winner.
    for (int i = 0; i < 4; ++i) saidWon += Label("LastTrickName" + std::to_string(i))->text.find(" won") != std::string::npos;
    EXPECT_EQ(saidWon, 1);
    const std::string winnerName = winner == 0 ? "You" : Label("AvatarName" + std::to_string(winner))->text;
    bool named = false;
    // Looks through all four labels, so the check does not depend on which seat a label's number
    // stands for.
    for (int i = 0; i < 4; ++i) named = named || Label("LastTrickName" + std::to_string(i))->text == winnerName + " won";
    EXPECT_TRUE(named) << winnerName;
    host.RunFor(10);
    EXPECT_TRUE(view->activeSelf()) << "the last trick went away by itself";
    TapNamed("LastTrickButton");
    EXPECT_FALSE(view->activeSelf());

    // Once the round is scored the strip carries each seat's running total; the names stay names.
    bool scored = false;
    GameManager::RoundScoredEvent.Subscribe(this, [&](GameManager*, const std::vector<float>&) { scored = true; });
    PlayUntil([&] { return scored; });
    GameManager::RoundScoredEvent.Unsubscribe(this);
    ASSERT_TRUE(scored);
    const auto* manager = Engine::FindObject(TableLayout::GameManagerName)->GetComponent<GameManager>();
    const std::string after = Label("MatchStatus")->text;
    // Still round 1: PlayUntil never clicks the next round's button, so the table stays on the
    // round just scored.
    EXPECT_EQ(after.rfind("First to 30, round 1\n", 0), 0u) << after;
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string name = i == 0 ? "You" : Label("AvatarName" + std::to_string(i))->text;
        const float total = manager->PlayerPointsSum()[static_cast<size_t>(i)];
        // Absolute values keep gains and losses from cancelling: totals of 3 and -3 add up to 6.
        // Without the check on the sum, a strip full of zeros would pass.
        sum += std::abs(total);
        EXPECT_NE(after.find(name + " " + FloatText::Shortest(total)), std::string::npos) << after;
        // The strip writes a name, a space and the total, so a space in the avatar's label would
        // mean the total had slipped into it.
        EXPECT_EQ(name.find(' '), std::string::npos) << "a seat's name carries its total: " << name;
    }
    EXPECT_GT(sum, 0) << "no seat scored";
}

TEST_F(ComfortsTest, TheLobbyOpensAndClosesTheRulesPanel) {
    Start();
    TapNamed("HowToPlayButton");
    host.RunFor(1);
    const UiRect body = Engine::FindObject("HowToPlayContent")->GetComponent<RectTransform>()->ScreenRect();
    EXPECT_GT(body.y, 0);
    EXPECT_LT(body.y + body.h, 720);
    // One text per variant, from the rules the table plays; the last variant played first.
    for (bool isCallBreak : {true, false}) {
        SCOPED_TRACE(isCallBreak ? "Call Break" : "Call Bridge");
        TapNamed(isCallBreak ? "HowToPlayCallBreak" : "HowToPlayCallBridge");
        const std::vector<std::string> rules = Rules::RulesText(isCallBreak);
        for (size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(Label("HowToPlayText" + std::to_string(i))->text, rules[i]);
    }
    // A claim with said false must be absent: "reaches 30" belongs in Call Bridge's text and must
    // not turn up in Call Break's, which catches rules given to the wrong variant.
    struct Claim {
        bool isCallBreak;
        const char* words;
        bool said;
    };
    const Claim claims[] = {
        {true, "may not be opened with a spade", true},  {false, "may not be opened with a spade", true},
        {true, "higher than every card in the trick", true}, {false, "higher than every card in the trick", false},
        {false, "you never have to beat it", true},      {true, "Five rounds", true},
        {false, "reaches 30", true},                      {true, "reaches 30", false},
    };
    for (const Claim& c : claims) {
        std::string all;
        for (const std::string& paragraph : Rules::RulesText(c.isCallBreak)) all += paragraph + " ";
        EXPECT_EQ(all.find(c.words) != std::string::npos, c.said) << c.words;
    }
    TapNamed("HowToPlayClose");
    host.RunFor(1);
    EXPECT_FALSE(Engine::FindObject("HowToPlayBackground")->activeSelf());
}
}  // namespace
