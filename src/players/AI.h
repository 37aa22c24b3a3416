#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/PlayerAndAI.h"

class GameLogic;

// A computer seat: calls with the hand estimate and chooses its card with a fixed,
// deterministic rule set over its legal cards, the trick in progress and a per-suit
// memory of the cards played in the round's finished tricks. Every decision is made
// and reported inside the request.
class AI : public PlayerAndAI {
public:
    GameLogic* gameLogic = nullptr;

    // Base behaviour, then forgets the previous round's played cards.
    void SetCards(const std::vector<CallBreakCard*>& cards, const std::vector<SceneObject*>& cardsGO) override;
    // Hides the hand's card objects and resets the card holder's scale.
    void OnCardsDistributed() override;
    // Calls the estimate of the hand and reports callIndex at once.
    void SetPlayerCallCount(int callIndex, IndexCallback callback) override;
    // Chooses a legal card and reports it at once.
    void GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers) override;
    // Remembers the ranks of the finished trick, per suit.
    void SetPlayedCards(const std::vector<CallBreakCard*>& playedCards) override;

    // The remembered ranks of one suit (0..3), in the order recorded.
    const std::vector<int>& PlayedValuesOfSuit(int suit) const { return _playedCardFromSuit[static_cast<size_t>(suit)]; }

private:
    std::vector<SceneObject*> _playableCardsGO;
    std::vector<CallBreakCard*> _playableCards;
    std::array<std::vector<int>, 4> _playedCardFromSuit;
    void GetPlayingCards(const std::vector<CallBreakCard*>& playedCards, int index, const CardCallback& callback);
    void SendPlayingCard(CallBreakCard* card, int index, const CardCallback& callback);
    // The memory as one rank bit set per suit.
    std::array<uint16_t, 4> PlayedRanks() const;
};
