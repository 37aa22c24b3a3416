#include "game/PlayerAndAI.h"

#include <algorithm>
#include <string>

#include "game/CardsHelper.h"
#include "game/GameManager.h"
#include "platform/Log.h"
#include "platform/Ui.h"

void PlayerAndAI::SetCards(const std::vector<CallBreakCard*>& cards, const std::vector<SceneObject*>& cardsGO) {
    std::vector<CallBreakCard*> hand = distributedCards;
    std::vector<SceneObject*> handGO = distributedCardsGO;
    hand.insert(hand.end(), cards.begin(), cards.end());
    handGO.insert(handGO.end(), cardsGO.begin(), cardsGO.end());
    distributedCards = std::move(hand);
    distributedCardsGO = std::move(handGO);
    SortCards();
}

void PlayerAndAI::OnCardsDistributed() {}

void PlayerAndAI::SetPlayerCallCount(int /*index*/, IndexCallback /*callback*/) {}

void PlayerAndAI::PlayerWonHand() {
    handWinCount += 1;
    UpdateTrickCountText();
}

void PlayerAndAI::GiveCard(const std::vector<CallBreakCard*>& playedCards, int /*index*/,
                           CardCallback /*getCardFromPlayers*/) {
    playableCardsIndexes.clear();
    if (!playedCards.empty()) {
        SetPlayableCardIndexes(playedCards);
        return;
    }
    const CardType trump = gameManager->trumpCardType;
    if (static_cast<int>(distributedCards.size()) == gameManager->playerCardsCount) {
        // A trump may not open a round unless the hand holds nothing else.
        for (size_t i = 0; i < distributedCards.size(); ++i)
            if (distributedCards[i]->GetCardType() != trump) playableCardsIndexes.push_back(static_cast<int>(i));
        if (playableCardsIndexes.empty()) playableCardsIndexes = GetCardTypeIndexes(trump, 0);
        return;
    }
    playableCardsIndexes = GetCardTypeIndexes(CardType::None, 0);
}

void PlayerAndAI::SetPlayedCards(const std::vector<CallBreakCard*>& /*playedCards*/) {}

void PlayerAndAI::UpdateTrickCountText() {
    if (!playerWinCountText) return;
    const std::string call = targetHandWinCount == -1 ? std::string("---") : std::to_string(targetHandWinCount);
    playerWinCountText->text = std::to_string(handWinCount) + " / " + call;
}

void PlayerAndAI::ResetTrickCount() {
    if (playerWinCountText) playerWinCountText->text = "0 / 0";
}

void PlayerAndAI::RoundEnded() { handWinCount = 0; }

std::vector<int> PlayerAndAI::GetCardTypeIndexes(CardType cardType, int minVal) const {
    std::vector<int> indexes;
    indexes.reserve(distributedCards.size());
    bool seenMatch = false;
    for (size_t i = 0; i < distributedCards.size(); ++i) {
        const CallBreakCard* card = distributedCards[i];
        const bool matches = cardType == CardType::None || card->GetCardType() == cardType;
        if (!matches) {
            if (seenMatch) break;
            continue;
        }
        seenMatch = true;
        if (card->GetValue() > minVal) indexes.push_back(static_cast<int>(i));
    }
    return indexes;
}

void PlayerAndAI::SortCards() {
    cardsHelper->SortCardsByColor(distributedCardsGO, distributedCards);
    cardsHelper->SortDeckByValue(distributedCardsGO, distributedCards, true, true);
}

namespace {
struct TrickFacts {
    bool hasTrump = false;
    int highestTrump = 0;  // T: 0 when no trump lies in the trick
    int highestAny = 0;    // M: the highest value whatever the suit
};

TrickFacts ReadTrick(const std::vector<CallBreakCard*>& playedCards, CardType trump) {
    TrickFacts facts;
    for (const CallBreakCard* card : playedCards) {
        facts.highestAny = std::max(facts.highestAny, card->GetValue());
        if (card->GetCardType() != trump) continue;
        facts.hasTrump = true;
        facts.highestTrump = std::max(facts.highestTrump, card->GetValue());
    }
    return facts;
}
}  // namespace

void PlayerAndAI::SetPlayableCardIndexes(const std::vector<CallBreakCard*>& playedCards) {
    Log::Info("Setting playable card indexes, distributed cards len = " + std::to_string(distributedCards.size()));
    const CardType lead = playedCards[0]->GetCardType();
    const CardType trump = gameManager->trumpCardType;
    if (gameManager->isCallBreak) {
        static const std::string line = "Is call break";
        Log::Info(line);
        SetCallBreakPlayable(playedCards, lead, trump);
    } else {
        static const std::string line = "Is call Bridge";
        Log::Info(line);
        SetCallBridgePlayable(playedCards, lead, trump);
    }
}

void PlayerAndAI::SetCallBreakPlayable(const std::vector<CallBreakCard*>& playedCards, CardType lead, CardType trump) {
    const TrickFacts trick = ReadTrick(playedCards, trump);
    auto& out = playableCardsIndexes;
    if (trick.hasTrump && lead == trump) {
        out = GetCardTypeIndexes(trump, trick.highestTrump);
        if (out.empty()) out = GetCardTypeIndexes(trump, 0);
        if (out.empty()) out = GetCardTypeIndexes(CardType::None, 0);
    } else if (trick.hasTrump) {
        out = GetCardTypeIndexes(lead, 0);
        if (out.empty()) out = GetCardTypeIndexes(trump, trick.highestTrump);
        if (out.empty()) {
            Log::Info("We cant top trump value pick any");
            out = GetCardTypeIndexes(CardType::None, 0);
        }
    } else {
        out = GetCardTypeIndexes(lead, trick.highestAny);
        if (out.empty()) out = GetCardTypeIndexes(lead, 0);
        if (out.empty()) out = GetCardTypeIndexes(trump, 0);
        if (out.empty()) out = GetCardTypeIndexes(CardType::None, 0);
    }
}

void PlayerAndAI::SetCallBridgePlayable(const std::vector<CallBreakCard*>& playedCards, CardType lead, CardType trump) {
    const TrickFacts trick = ReadTrick(playedCards, trump);
    const std::vector<int> trumps = GetCardTypeIndexes(trump, 0);
    auto& out = playableCardsIndexes;
    if (lead == trump) {
        if (trumps.empty()) {
            Log::Info("Player does not have trump card so pick any");
            out = GetCardTypeIndexes(CardType::None, 0);
            return;
        }
        out = GetCardTypeIndexes(trump, trick.highestTrump);
        if (!out.empty()) {
            Log::Info("Pick trump suits of greater value");
        } else {
            Log::Info("Pick any from same suit");
            out = trumps;
        }
        return;
    }
    out = GetCardTypeIndexes(lead, 0);
    if (!out.empty()) return;
    if (!trick.hasTrump) {
        out = trumps;
        if (out.empty()) out = GetCardTypeIndexes(CardType::None, 0);
        return;
    }
    if (!trumps.empty()) {
        out = GetCardTypeIndexes(trump, trick.highestTrump);
        if (out.empty()) out = trumps;
        return;
    }
    out = GetCardTypeIndexes(CardType::None, 0);
}
