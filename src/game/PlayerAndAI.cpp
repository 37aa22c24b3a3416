#include "game/PlayerAndAI.h"

#include <algorithm>
#include <string>

#include "game/CardsHelper.h"
#include "game/GameManager.h"
#include "game/Rules.h"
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
    playableCardsIndexes = Rules::LegalPlays(Rules::ValuesOf(distributedCards), {}, gameManager->isCallBreak,
                                             gameManager->trumpCardType, gameManager->playerCardsCount);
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
    return Rules::SuitPositions(Rules::ValuesOf(distributedCards), cardType, minVal);
}

void PlayerAndAI::SortCards() {
    cardsHelper->SortCardsByColor(distributedCardsGO, distributedCards);
    cardsHelper->SortDeckByValue(distributedCardsGO, distributedCards, true, true);
}

void PlayerAndAI::SetPlayableCardIndexes(const std::vector<CallBreakCard*>& playedCards) {
    Log::Info("Setting playable card indexes, distributed cards len = " + std::to_string(distributedCards.size()));
    if (gameManager->isCallBreak) {
        static const std::string line = "Is call break";
        Log::Info(line);
    } else {
        static const std::string line = "Is call Bridge";
        Log::Info(line);
    }
    Rules::LegalNote note = Rules::LegalNote::None;
    playableCardsIndexes = Rules::LegalPlays(Rules::ValuesOf(distributedCards), Rules::ValuesOf(playedCards),
                                             gameManager->isCallBreak, gameManager->trumpCardType,
                                             gameManager->playerCardsCount, &note);
    if (note != Rules::LegalNote::None) Log::Info(Rules::LegalNoteText(note));
}
