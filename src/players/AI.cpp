#include "players/AI.h"

#include <algorithm>
#include <string>

#include "game/GameLogic.h"
#include "game/GameManager.h"
#include "platform/Log.h"
#include "players/CardChoice.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"

void AI::SetCards(const std::vector<CallBreakCard*>& cards, const std::vector<SceneObject*>& cardsGO) {
    PlayerAndAI::SetCards(cards, cardsGO);
    for (auto& suit : _playedCardFromSuit) suit.clear();
}

void AI::OnCardsDistributed() {
    for (SceneObject* card : distributedCardsGO) card->SetActive(false);
    if (playerCardTransform) playerCardTransform->SetLocalScale(Vec3(1, 1, 1));
}

void AI::SetPlayerCallCount(int callIndex, IndexCallback callback) {
    targetHandWinCount = gameLogic->BidCall(distributedCards);
    UpdateTrickCountText();
    if (callback) callback(callIndex);
}

void AI::GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers) {
    PlayerAndAI::GiveCard(playedCards, index, getCardFromPlayers);
    _playableCardsGO.clear();
    _playableCards.clear();
    for (int position : playableCardsIndexes) {
        _playableCardsGO.push_back(distributedCardsGO[static_cast<size_t>(position)]);
        _playableCards.push_back(distributedCards[static_cast<size_t>(position)]);
    }
    GetPlayingCards(playedCards, index, getCardFromPlayers);
}

void AI::SetPlayedCards(const std::vector<CallBreakCard*>& playedCards) {
    for (const CallBreakCard* card : playedCards) {
        const int suit = SuitIndex(card->GetCardType());
        if (suit < 0 || suit > 3) continue;
        _playedCardFromSuit[static_cast<size_t>(suit)].push_back(card->GetValue());
    }
}

std::array<uint16_t, 4> AI::PlayedRanks() const {
    std::array<uint16_t, 4> ranks{};
    for (size_t suit = 0; suit < 4; ++suit)
        for (int value : _playedCardFromSuit[suit])
            if (value >= 0 && value < 16) ranks[suit] = static_cast<uint16_t>(ranks[suit] | (1u << value));
    return ranks;
}

void AI::GetPlayingCards(const std::vector<CallBreakCard*>& playedCards, int index, const CardCallback& callback) {
    if (distributedCards.empty()) return;
    const std::vector<Card> hand = Rules::ValuesOf(distributedCards);
    const std::vector<Card> trick = Rules::ValuesOf(playedCards);
    NormalTurn turn;
    turn.hand = hand;
    turn.legal = playableCardsIndexes;
    turn.trick = trick;
    turn.played = PlayedRanks();
    turn.trump = gameManager->trumpCardType;
    std::vector<std::string> lines;
    const int position = NormalCardChoice(turn, &lines, gameObject()->name);
    for (const std::string& line : lines) Log::Info(line);
    if (position < 0) return;
    SendPlayingCard(distributedCards[static_cast<size_t>(position)], index, callback);
}

void AI::SendPlayingCard(CallBreakCard* card, int index, const CardCallback& callback) {
    size_t position = 0;
    while (position < distributedCards.size() && distributedCards[position] != card) ++position;
    if (position == distributedCards.size()) return;  // not in the hand: nothing to send
    if (callback) callback(card, distributedCardsGO[position], index);
    distributedCards.erase(distributedCards.begin() + static_cast<std::ptrdiff_t>(position));
    distributedCardsGO.erase(distributedCardsGO.begin() + static_cast<std::ptrdiff_t>(position));
    _playableCardsGO.clear();
    _playableCards.clear();
}
