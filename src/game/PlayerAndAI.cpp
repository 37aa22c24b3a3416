/*
 * Keeps one seat's hand as two index-parallel vectors and works out which positions in it may be
 * played. GiveCard copies the hand and the trick into plain card values and has Rules::LegalPlays
 * turn them into playableCardsIndexes, so those positions fit only the hand as it stood at that
 * call. Dealing appends and then sorts again, because the suit search reads one contiguous run per
 * suit. The trick count and its label are kept apart: changing one does not always refresh the
 * other.
 */
#include "game/PlayerAndAI.h"

#include <algorithm>
#include <string>

#include "game/CardsHelper.h"
#include "game/GameManager.h"
#include "game/Rules.h"
#include "platform/Log.h"
#include "platform/Ui.h"

// Both arguments must list the cards in the same order, since entry i of one vector is the partner
// of entry i of the other.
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

// The seats that override these keep their callback, so it is passed by value.
void PlayerAndAI::SetPlayerCallCount(int /*index*/, IndexCallback /*callback*/) {}  // NOLINT(performance-unnecessary-value-param)

void PlayerAndAI::PlayerWonTrick() {
    tricksWon += 1;
    UpdateTrickCountText();
}

namespace {
void FillValues(const std::vector<CallBreakCard*>& cards, std::vector<Card>& values) {
    values.clear();
    for (const CallBreakCard* card : cards) values.push_back(Rules::ValueOf(card));
}
}  // namespace

void PlayerAndAI::GiveCard(const std::vector<CallBreakCard*>& playedCards, int /*index*/,
                           CardCallback /*getCardFromPlayers*/) {  // NOLINT(performance-unnecessary-value-param)
    // Both value lists must be filled before the branch below, because SetPlayableCardIndexes
    // reads them and not the card pointers.
    FillValues(distributedCards, handValues);
    FillValues(playedCards, trickValues);
    if (!playedCards.empty()) {
        SetPlayableCardIndexes();
        return;
    }
    playableCardsIndexes = Rules::LegalPlays(handValues, {}, gameManager->isCallBreak, gameManager->trumpSuit,
                                             gameManager->playerCardsCount);
}

void PlayerAndAI::SetPlayedCards(const std::vector<CallBreakCard*>& /*playedCards*/) {}

void PlayerAndAI::UpdateTrickCountText() {
    if (!playerWinCountText) return;
    // With 2 tricks won the label reads "2 / ---" before the call and "2 / 4" after a call of 4.
    const std::string call = calledTricks == -1 ? std::string("---") : std::to_string(calledTricks);
    playerWinCountText->text = std::to_string(tricksWon) + " / " + call;
}

void PlayerAndAI::ResetTrickCount() {
    if (playerWinCountText) playerWinCountText->text = "0 / 0";
}

// The call and the label keep their old values here.
void PlayerAndAI::RoundEnded() { tricksWon = 0; }

// Reads the current hand, not handValues, so the answer is right between turns too.
std::vector<int> PlayerAndAI::GetSuitIndexes(Suit suit, int minVal) const {
    return Rules::SuitPositions(Rules::ValuesOf(distributedCards), suit, minVal);
}

void PlayerAndAI::SortCards() {
    cardsHelper->SortCardsByColor(distributedCardsGO, distributedCards);
    cardsHelper->SortDeckByValue(distributedCardsGO, distributedCards, true, true);
}

void PlayerAndAI::SetPlayableCardIndexes() {
    if (Log::InfoWanted()) {
        Log::Info("Setting playable card indexes, distributed cards len = " + std::to_string(distributedCards.size()));
        Log::Info(gameManager->isCallBreak ? "Is call break" : "Is call Bridge");
    }
    Rules::LegalNote note = Rules::LegalNote::None;
    playableCardsIndexes = Rules::LegalPlays(handValues, trickValues, gameManager->isCallBreak,
                                             gameManager->trumpSuit, gameManager->playerCardsCount, &note);
    if (note != Rules::LegalNote::None) Log::Info(Rules::LegalNoteText(note));
}
