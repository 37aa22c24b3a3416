#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "game/CallBreakCard.h"
#include "game/Match.h"
#include "game/Rules.h"
#include "platform/Component.h"

class CardsAnimation;
class CardsHelper;
class GameManager;
class SceneObject;
class Text;
class Transform;

// The base of the four seats: the hand, the call, the tricks taken, the trick-count
// label and the legal-play rule of both variants. The match flow talks to a seat
// only through the virtual operations below.
class PlayerAndAI : public Component {
public:
    // (card, card object, position in the trick).
    using CardCallback = std::function<void(CallBreakCard*, SceneObject*, int)>;
    using IndexCallback = std::function<void(int)>;

protected:
    // Hand positions that may be played now, in hand order; rebuilt by GiveCard.
    std::vector<int> playableCardsIndexes;

public:
    Text* playerWinCountText = nullptr;
    CardsHelper* cardsHelper = nullptr;
    CardsAnimation* cardsAnimation = nullptr;
    // Read for trumpSuit, isCallBreak and playerCardsCount.
    GameManager* gameManager = nullptr;
    Transform* playerCardTransform = nullptr;
    // The hand: index-parallel objects and records, grouped by suit, ascending within.
    std::vector<SceneObject*> distributedCardsGO;
    std::vector<CallBreakCard*> distributedCards;

protected:
    Suit targetSuit = Suit::None;
    // The values of the hand and of the trick as the last GiveCard saw them (refilled
    // in place: no allocation per turn).
    std::vector<Card> handValues;
    std::vector<Card> trickValues;

public:
    int tricksWon = 0;
    // The call; -1 until the seat first calls.
    int calledTricks = -1;

    // Appends the dealt cards and objects to the hand, then sorts it.
    virtual void SetCards(const std::vector<CallBreakCard*>& cards, const std::vector<SceneObject*>& cardsGO);
    // Called once every seat holds its cards.
    virtual void OnCardsDistributed();
    // Asks for the call; the seat stores it, then calls callback(index) exactly once.
    virtual void SetPlayerCallCount(int index, IndexCallback callback);
    // Credits one trick and refreshes the label.
    virtual void PlayerWonTrick();
    // Asks for a card: the base fills playableCardsIndexes; a seat then calls
    // getCardFromPlayers(card, object, index) once and removes the card from its hand.
    virtual void GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers);
    // Tells the seat the finished trick (all four cards, play order).
    virtual void SetPlayedCards(const std::vector<CallBreakCard*>& playedCards);
    // Label: "<tricks> / <call>", the call "---" while not yet made.
    virtual void UpdateTrickCountText();
    // Label: "0 / 0" (fields unchanged).
    virtual void ResetTrickCount();

    // The match dealt a round (the seat's cards reach it later, with the deal animation).
    virtual void OnMatchDealt(const Match& /*match*/) {}
    // While a match is replayed from an older journal: this seat's decision now, as it
    // would have made it (none: the seat cannot say).
    virtual std::optional<MatchDecision> ReplayDecision(const Match& /*match*/) { return std::nullopt; }
    // While a match is replayed: this seat's journaled decision was taken.
    virtual void SkipReplayedDecision() {}

    // Sets tricksWon to 0.
    void RoundEnded();
    // Hand positions of the cards of suit (None: any suit) with a value above minVal.
    std::vector<int> GetSuitIndexes(Suit suit, int minVal) const;

    // Read-only view of the legal positions computed by the last GiveCard.
    const std::vector<int>& PlayableCardsIndexes() const { return playableCardsIndexes; }

private:
    void SortCards();
    void SetPlayableCardIndexes();
};
