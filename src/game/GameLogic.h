#pragma once
#include <vector>

#include "game/CallBreakCard.h"
#include "platform/Component.h"

class CardsHelper;
class GameManager;
class PlayerAndAI;
class SceneObject;
class Transform;

// The table's rules: each round's deck, the play order of a trick, the trick
// winner, the round scores of both variants and the call estimate of a hand.
class GameLogic : public Component {
public:
    CardsHelper* cardsHelper = nullptr;
    // Read for trumpSuit and isCallBreak.
    GameManager* gameManager = nullptr;
    // Where the face-down deck lies.
    Transform* deckParentTransform = nullptr;

    // Replaces deckGO/deck with a shuffled 52-card deck (the catalogue in round 1,
    // the previous round's played cards afterwards) and empties the previous lists.
    void SetDeck(std::vector<SceneObject*>& deckGO, std::vector<CallBreakCard*>& deck,
                 std::vector<SceneObject*>& prevRoundDeckGO, std::vector<CallBreakCard*>& prevRoundDeck);

    // The four seat indexes in play order; trickWinnerIndex -1 means the first trick.
    std::vector<int> GetCurrentTrickSequence(int currCardDistributorIndex, int trickWinnerIndex, int roundCount);

    // One score per seat, in seat order, for the round just played (roundCount 1-based).
    std::vector<float> GetPlayerScores(int roundCount, const std::vector<PlayerAndAI*>& playerScripts);

    // Position in the trick (play order, non-empty) of the winning card.
    int GetWinnerIndex(const std::vector<CallBreakCard*>& playedCards);

    // Estimated number of tricks a hand takes: 1..12.
    int BidCall(const std::vector<CallBreakCard*>& cards);

    // The over-trick fraction "0.<digits of over>" (0 -> 0, 10 -> 0.1, 12 -> 0.12).
    static float OverTrickFraction(int over);
};
