#pragma once
#include <functional>
#include <vector>

#include "game/MatchAnimations.h"
#include "platform/Component.h"
#include "platform/MathTypes.h"

class CardsAnimation;
class GameManager;
class SceneObject;
class Transform;

// Animates a round for the match flow: the shuffle, the deal of the four hands,
// every played card and the collection of every trick. Each operation returns at
// once and calls back when its animation is over.
class GameAnimations : public Component, public MatchAnimations {
public:
    CardsAnimation* cardsAnimation = nullptr;
    GameManager* gameManager = nullptr;
    // Each seat's card holder (dealt cards become its children), by seat index.
    std::vector<Transform*> playerPositionTransforms;
    // The table spot of each seat's played card, by seat index.
    std::vector<Transform*> playerPlayedCardsTransforms;
    // Where the deck lies; collected cards are parked there.
    Transform* deckParentTransform = nullptr;
    float playedCardMoveDur = 0;
    float playedCardRotationDur = 0;
    float winningCardSizeChangeDur = 0;
    float winningCardToAvatarDur = 0;
    float winningCardSizeDecreaseDur = 0;
    float cardToAiDur = 0;
    float cardsToWinningCardMoveDur = 0;

    // The shuffle of the round's card objects; callback once it is over.
    void CardShuffleAnimation(const std::vector<SceneObject*>& deck, std::function<void()> callback) override;
    // Deals the hands of gameManager's distributingPlayerCardsGO (DistributePlayerCards
    // for seats 0..3 before returning); callback cardToAiDur seconds later.
    void CardsDistributionAnimation(const std::vector<SceneObject*>& deckGO, std::function<void()> callback) override;
    // Moves a played card to seat index's table spot and flips it; callback(i) on landing.
    void PlayerPlayedCardsAnimation(SceneObject* card, int i, int index, std::function<void(int)> callback) override;
    // Gathers the trick onto the winning card, carries it to the winner (reporting
    // winnerIndex on the way) and parks the cards under the deck spot.
    void TrickWinnerCardsAnimation(std::vector<SceneObject*> playedCardsGO, SceneObject* winningCard,
                                   int winnerIndex, std::function<void(int)> showTricksWonInUi,
                                   std::function<void()> callback) override;
    void PlaceHand(int seat, const std::vector<SceneObject*>& cards) override;
    void PlacePlayedCard(SceneObject* card, int seat) override;

private:
    void MovePlayersCards(const std::vector<SceneObject*>& deckGO, int i, std::function<void()> callback);
};
