#include "players/AI.h"

#include <algorithm>
#include <string>

#include "game/GameLogic.h"
#include "game/GameManager.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"

namespace {
const char* BoolText(bool value) { return value ? "True" : "False"; }

// Fixed log lines, built once: a choice writes several of them.
const std::string kCheckSameSuit = ": Check if its the same suit play";
const std::string kSameSuitPlay = "if its the same suit play";
const std::string kMaxValueCard = "We have max val card for suit";
const std::string kSpadeOnBoard = "there is spade on the board play lowest card";
const std::string kNoHighCard = "We cant play any high card play any lowest card";
const std::string kPlayAny = "Play any";
}  // namespace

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

void AI::GetPlayingCards(const std::vector<CallBreakCard*>& playedCards, int index, const CardCallback& callback) {
    if (distributedCards.empty()) return;
    if (_playableCards.size() == 1) {
        SendPlayingCard(_playableCards[0], index, callback);
        return;
    }
    Log::Info(gameObject()->name + kCheckSameSuit);
    const bool singleSuit = _playableCards.front()->GetCardType() == _playableCards.back()->GetCardType();
    CallBreakCard* chosen = singleSuit ? ChooseSingleSuit(playedCards) : ChooseMixed(playedCards);
    SendPlayingCard(chosen, index, callback);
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

const std::string& AI::SuitLine(CardType type) {
    static const std::string lines[] = {"Heart == spade", "Club == spade", "Diamond == spade", "Spade == spade",
                                        "None == spade"};
    const int suit = SuitIndex(type);
    return lines[suit >= 0 && suit <= 3 ? suit : 4];
}

bool AI::IsMaster(const CallBreakCard* card) const {
    const int v = card->GetValue();
    int higherPlayed = 0;
    for (int played : _playedCardFromSuit[static_cast<size_t>(SuitIndex(card->GetCardType()))])
        if (played > v) ++higherPlayed;
    return higherPlayed == 14 - v;
}

CallBreakCard* AI::ChooseSingleSuit(const std::vector<CallBreakCard*>& playedCards) {
    const CardType suit = _playableCards.front()->GetCardType();
    Log::Info(kSameSuitPlay);
    Log::Info("Playable cards len = " + std::to_string(_playableCards.size()));
    bool tableHasSpade = false;
    for (const CallBreakCard* card : playedCards) {
        Log::Info(SuitLine(card->GetCardType()));
        if (card->GetCardType() == CardType::Spade) {
            tableHasSpade = true;
            break;
        }
    }
    if (!tableHasSpade && suit != CardType::Spade && playedCards.size() == 3) return ChooseLastSeat(playedCards);

    CallBreakCard* lowest = _playableCards.front();
    int lowestValue = 15;
    CallBreakCard* master = _playableCards.front();
    int masterValue = -1;
    for (CallBreakCard* card : _playableCards) {
        const int v = card->GetValue();
        if (!tableHasSpade && v == 14) {
            Log::Info(kMaxValueCard);
            return card;
        }
        if (v < lowestValue) lowest = card, lowestValue = v;
        if (IsMaster(card)) {
            if (v > masterValue) master = card, masterValue = v;
            Log::Info("All counters for " + card->ToString() + " has been played");
        }
    }
    if (tableHasSpade && suit != CardType::Spade) {
        Log::Info(kSpadeOnBoard);
        return lowest;
    }
    if (masterValue == -1) {
        Log::Info(kNoHighCard);
        return lowest;
    }
    return master;
}

// The fourth seat of an untrumped trick chooses from the whole hand.
CallBreakCard* AI::ChooseLastSeat(const std::vector<CallBreakCard*>& playedCards) {
    const CardType lead = playedCards[0]->GetCardType();
    int highest = -1;
    for (const CallBreakCard* card : playedCards) highest = std::max(highest, card->GetValue());
    std::vector<int> taken = GetCardTypeIndexes(lead, highest);
    Log::Info("Can player beat " + std::to_string(highest) + "? " + BoolText(!taken.empty()));
    if (taken.empty()) {
        taken = GetCardTypeIndexes(lead, 0);
        Log::Info(std::string("Can play target suit? ") + BoolText(!taken.empty()));
    }
    if (taken.empty()) {
        taken = GetCardTypeIndexes(CardType::Spade, 0);
        Log::Info(std::string("Can play trump suit? ") + BoolText(!taken.empty()));
    }
    if (taken.empty()) {
        Log::Info(kPlayAny);
        taken = GetCardTypeIndexes(CardType::None, 0);
    }
    CallBreakCard* chosen = distributedCards[static_cast<size_t>(taken.front())];
    Log::Info("Sending card = " + chosen->ToString());
    return chosen;
}

CallBreakCard* AI::ChooseMixed(const std::vector<CallBreakCard*>& playedCards) {
    CallBreakCard* playCard = nullptr;
    if (IsMyLead(playedCards)) {
        if (IsTrump(playCard) && IsIHaveTheHighestCard(playCard)) return playCard;
        if (IsOtherSuitExist(playCard)) return playCard;
        return GetRandomLowerSuitCard(true);
    }
    if (IsTrump(playCard)) return GetLowerOptimalTrumpCard(gameManager->currHandCards);
    return GetRandomLowerSuitCard(false);
}

bool AI::IsMyLead(const std::vector<CallBreakCard*>& playedCards) { return playedCards.empty(); }

bool AI::IsTrump(CallBreakCard*& playCard) {
    const CardType trump = gameManager->trumpCardType;
    bool found = false;
    int best = -1;
    for (CallBreakCard* card : _playableCards) {
        if (card->GetCardType() != trump || card->GetValue() < best) continue;
        best = card->GetValue();
        playCard = card;
        found = true;
    }
    return found;
}

bool AI::IsIHaveTheHighestCard(const CallBreakCard* seekCard) { return seekCard->GetValue() == 14; }

CallBreakCard* AI::GetMaxCard(std::span<const CardType> ignoreTypes) {
    CallBreakCard* best = &maxPlaceholder;
    for (CallBreakCard* card : _playableCards) {
        bool ignored = false;
        for (CardType type : ignoreTypes) ignored = ignored || card->GetCardType() == type;
        if (!ignored && card->GetValue() >= best->GetValue()) best = card;
    }
    return best;
}

bool AI::IsOtherSuitExist(CallBreakCard*& playCard) {
    const CardType ignore[] = {gameManager->trumpCardType};
    CallBreakCard* best = GetMaxCard(ignore);
    if (!IsIHaveTheHighestCard(best)) return false;
    playCard = best;
    return true;
}

CallBreakCard* AI::GetRandomLowerSuitCard(bool ignoreTrump) {
    const CardType trump = gameManager->trumpCardType;
    CallBreakCard* lowest = &placeholder;
    int bound = 20;
    for (CallBreakCard* card : _playableCards) {
        if (ignoreTrump && card->GetCardType() == trump) continue;
        if (card->GetValue() < bound) lowest = card, bound = card->GetValue();
    }
    return lowest;
}

CallBreakCard* AI::GetLowerOptimalTrumpCard(const std::vector<CallBreakCard*>& currentRoundCards) {
    const CardType trump = gameManager->trumpCardType;
    int above = -1;
    for (const CallBreakCard* card : currentRoundCards)
        if (card->GetCardType() == trump) above = std::max(above, card->GetValue());
    CallBreakCard* overTrump = nullptr;
    CallBreakCard* lowestTrump = nullptr;
    int overBound = 2000;
    int lowBound = 2000;
    for (CallBreakCard* card : _playableCards) {
        if (card->GetCardType() != trump) continue;
        const int v = card->GetValue();
        if (v > above && v < overBound) overTrump = card, overBound = v;
        if (v < lowBound) lowestTrump = card, lowBound = v;
    }
    return overTrump ? overTrump : lowestTrump;
}
