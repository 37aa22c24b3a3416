#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/MathTypes.h"
#include "platform/Object.h"
#include "platform/Random.h"
#include "players/BotLevel.h"
#include "players/SeatView.h"

class Button;
class CallBreakCard;
class GameManager;
class Player;
class PlayerBidManager;
class SceneObject;

// How the driven human seat chooses: uniformly among legal cards and calls 1..8,
// with the computer player's rules, or with Easy's or Hard's choices, applied to
// what the human's seat knows.
enum class HumanPolicy { Random, Ai, Easy, Hard };

// Plays seat 0 through synthetic input only, as a person would: presses on the
// chosen card's screen position, taps on bid buttons and OK, the next-round and
// play-again buttons, and closes interstitials and the quit panel.
class HumanDriver {
public:
    HumanDriver(HumanPolicy policy, uint64_t seed);
    ~HumanDriver();
    HumanDriver(const HumanDriver&) = delete;
    HumanDriver& operator=(const HumanDriver&) = delete;

    // Restarts the policy's random choices (at a match start).
    void Reseed(uint64_t seed);
    // Looks at the scene and injects the input for what the human must do next;
    // true when it queued input (run a frame before asking again).
    bool Step();
    // Presses the full-screen ad's close when one shows; true when it queued the press.
    bool CloseInterstitial();
    // The host has delivered the input of the last Step only now (a slow page delivers
    // it well after it was made): the pause before the same button is pressed again
    // counts from here, so a panel that the press closes has gone by then.
    void InputDelivered();

    // At a match end: press play again (else leave the scoreboard alone).
    bool playAgain = true;
    // Engine seconds the seat waits before acting on each call or card, cycled over
    // the decisions (empty: acts at once). The choice itself does not depend on it.
    std::vector<double> thinkSeconds;
    // Advances the policy as if it had already taken `count` decisions (a resumed
    // match goes on after the human's journaled ones).
    void SkipDecisions(int count);
    // In the lobby: press "Resume match" when it is offered.
    bool resumeWhenOffered = true;
    // In the lobby: start this variant (0 Call Break, 1 Call Bridge).
    int lobbyVariant = 0;
    // In the lobby: play today's daily deal of that variant instead; at its end go home.
    bool daily = false;
    // What the driver sees now, for stall reports.
    std::string Describe();

private:
    bool CloseOverlays();
    bool PlayFromLobby();
    bool MakeCall();
    bool PlayCard();
    bool UseScoreboard();
    int ChooseCall();
    SceneObject* ChooseCard();
    SceneObject* ChooseCardWithAi();
    SceneObject* ChooseCardWithLevel(BotLevel level);
    bool Thinking();
    bool TapButton(Button* button);
    Button* FindInterstitialClose();
    bool IsHandUncovered();
    bool TapCard(SceneObject* card);
    void Tap(Vec2 screen);
    void Refresh();
    // Seat 0's view of the table's match, when there is one.
    std::optional<SeatView> View();
    // The human's card object of a card id.
    SceneObject* CardObject(int id);

    HumanPolicy policy;
    Rng rng;
    Ref<GameManager> manager;
    Ref<Player> human;
    Ref<PlayerBidManager> bidPanel;
    Ref<SceneObject> adOverlay;
    int chosenCall = 0;
    Ref<SceneObject> chosenCard;
    Vec3 lastCardPosition{0, 0, 0};
    int decisions = 0;
    double decisionSeenAt = -1;
    Ref<Button> lastButton;
    double lastButtonTime = -1;
    double lastEscapeTime = -100;
    double lobbyBlockedSince = -1;
    // The match events this listens to, dropped with it.
    std::vector<Connection> connections;
};
