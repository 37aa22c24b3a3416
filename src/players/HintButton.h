#pragma once
#include <cstdint>
#include <vector>

#include "platform/Component.h"
#include "platform/Event.h"
#include "platform/Random.h"
#include "players/SeatView.h"

class Button;
class GameManager;
class Player;
class SceneObject;

// The table's hint: while the human must play, a press asks Hard which card it
// would play from the human seat's view and lifts that card in the hand. It plays
// nothing. Hard thinks on a worker thread when AI::thinkOffMainThread is set.
class HintButton : public Component {
public:
    GameManager* gameManager = nullptr;
    Player* human = nullptr;
    Button* button = nullptr;
    // Screen pixels the hinted card rises by, and the rise's duration.
    static constexpr float LiftPixels = 48;
    float liftPixels = LiftPixels;
    float liftDuration = 0.15f;

    void Awake() override;
    void Update() override;

    // Asks for the hint (the button's action).
    void ShowHint();
    // The card of the last hint (null before one, or once it was played).
    SceneObject* HintedCard() const;

private:
    std::vector<Connection> connections;
    std::vector<Play> plays;
    Rng rng{1};
    bool thinking = false;
    bool handDealt = false;  // the hand lies laid out (from the deal to the round's end)
    int hintedId = -1;
    void Lift(int id);
};
