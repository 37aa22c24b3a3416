// A whole match played from the keyboard: digit keys and Enter make the calls,
// the arrows and Enter (or Space) play the cards.
#include "KeyboardTable.h"
#include "LobbyTestSupport.h"
#include "game/GameManager.h"
#include "players/Player.h"
#include "players/PlayerBidManager.h"
#include "scenes/CallbreakScene.h"
#include "scenes/TableLayout.h"

namespace {
class KeyboardMatchTest : public LobbyTest {
protected:
    // Each key gets a frame of its own, so two presses of the same digit arrive as two keystrokes
    // and not within one frame.
    void Press(KeyCode key) {
        Input::KeyDown(key);
        host.Step();
    }
};

TEST_F(KeyboardMatchTest, AWholeCallBreakMatchIsPlayedWithKeysOnly) {
    RegisterLobbyScene();
    RegisterCallbreakScene();
    BonusAlreadyCollected();
    StartApp();
    host.RunFor(1);
    TapNamed("CallBreakButton");
    int humanCalls = 0, humanCards = 0, rounds = 0;
    bool over = false;
    std::vector<int> calls;
    GameManager::CardPlayedEvent.Subscribe(
        this, [&](GameManager*, int seat, int, CallBreakCard*, SceneObject*, const std::vector<SceneObject*>&) {
            if (seat == 0) ++humanCards;
        });
    // The handlers hold references to this test's locals, with this as the subscription's key.
    // They are removed right after the drive and before the first ASSERT, which could otherwise
    // return early and leave them pointing at dead variables.
    GameManager::RoundScoredEvent.Subscribe(this, [&](GameManager*, const std::vector<float>&) { ++rounds; });
    GameManager::MatchEndedEvent.Subscribe(this, [&](GameManager*, int) { over = true; });
    Player* human = Engine::FindObject(TableLayout::HumanSeatName)->GetComponent<Player>();
    int step = 0;
    // The drive stops when MatchEndedEvent sets over, or at engine time 3000 so that a stuck table
    // fails the test instead of hanging it. The first action answers a call, the second plays a
    // card.
    DriveTableWithKeys(host, human, rounds, [&] { return !over && Engine::Time() < 3000; },
                       {[&] {
                            // "1" then "1" makes 11 in the first round; later rounds call 2 or 3.
                            if (humanCalls == 0) {
                                Press(KeyCode::Digit1);
                                Press(KeyCode::Digit1);
                                EXPECT_EQ(Engine::FindObject(TableLayout::BidPanelName)
                                              ->GetComponent<PlayerBidManager>()
                                              ->CurrentBid(),
                                          11);
                            } else {
                                // humanCalls runs from 1 to 4 here, so the calls of rounds two to
                                // five are 2, 3, 2, 3.
                                Press(humanCalls % 2 ? KeyCode::Digit2 : KeyCode::Digit3);
                            }
                            Press(KeyCode::Return);
                            calls.push_back(human->calledTricks);
                            ++humanCalls;
                        },
                        [&] {
                            // One to three steps right, then Enter on even steps and Space on odd
                            // ones: six cards go through every pairing of distance and key.
                            for (int k = 0; k <= step % 3; ++k) Press(KeyCode::Right);
                            EXPECT_GE(human->HighlightedPosition(), 0);
                            Press(step % 2 ? KeyCode::Space : KeyCode::Return);
                            ++step;
                        }});
    GameManager::CardPlayedEvent.Unsubscribe(this);
    GameManager::RoundScoredEvent.Unsubscribe(this);
    GameManager::MatchEndedEvent.Unsubscribe(this);
    EXPECT_TRUE(over);
    EXPECT_EQ(rounds, 5);
    EXPECT_EQ(humanCalls, 5);
    // Five rounds of 13 cards; the handler counts seat 0 alone.
    EXPECT_EQ(humanCards, 65);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], 11);
}
}  // namespace
