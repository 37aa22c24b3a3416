#pragma once
#include <functional>
#include <vector>

class SceneObject;

// The animations the match flow asks for, implemented by the table's presentation
// (GameAnimations) and wired by the scene. Each call returns at once and calls back
// when its animation is over.
class MatchAnimations {
public:
    virtual ~MatchAnimations() = default;
    // The shuffle of the round's card objects.
    virtual void CardShuffleAnimation(const std::vector<SceneObject*>& deck, std::function<void()> callback) = 0;
    // Deals the four hands (DistributePlayerCards for seats 0..3 before returning).
    virtual void CardsDistributionAnimation(const std::vector<SceneObject*>& deckGO, std::function<void()> callback) = 0;
    // Moves trick position i's card (played by seat index) to the table; callback(i) on landing.
    virtual void PlayerPlayedCardsAnimation(SceneObject* card, int i, int index, std::function<void(int)> callback) = 0;
    // Collects the trick to the winner, reporting winnerIndex on the way.
    virtual void TrickWinnerCardsAnimation(std::vector<SceneObject*> playedCardsGO, SceneObject* winningCard,
                                           int winnerIndex, std::function<void(int)> showTricksWonInUi,
                                           std::function<void()> callback) = 0;
    // A resumed match: seat's cards lie in its holder as a deal leaves them, at once.
    virtual void PlaceHand(int seat, const std::vector<SceneObject*>& cards) = 0;
    // A resumed match: a card of the trick in progress lies face up on seat's spot.
    virtual void PlacePlayedCard(SceneObject* card, int seat) = 0;
};
