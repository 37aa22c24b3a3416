/*
 * Prepares a round's deck and answers the table's rule questions, leaving the rules themselves to
 * the Rules functions. SetDeck either reuses the previous round's cards or asks CardsHelper for
 * new ones, and shuffles objects and records together. The other methods convert the table's seats
 * and card records into the plain values that Rules takes. Trump suit and variant are read from
 * GameManager at each call, so they must be set before a trick or round is judged.
 */
#include "game/GameLogic.h"

#include <array>
#include <string>

#include "game/CardsHelper.h"
#include "game/GameManager.h"
#include "game/PlayerAndAI.h"
#include "game/Rules.h"
#include "platform/FloatText.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"

namespace {
// Shortest round-trip form with '.' as the decimal point.
std::string FormatFloat(float value) {
    return FloatText::Shortest(value);
}
}  // namespace

void GameLogic::SetDeck(std::vector<SceneObject*>& deckGO, std::vector<CallBreakCard*>& deck,
                        std::vector<SceneObject*>& prevRoundDeckGO, std::vector<CallBreakCard*>& prevRoundDeck) {
    // The output lists are emptied first, so the previous round's lists must be different vectors,
    // or their cards would be lost here.
    deckGO.clear();
    deck.clear();
    Log::Info("Setting deck");
    if (!prevRoundDeck.empty()) {
        // The lists are copied before the previous ones are cleared, so the same objects and
        // records go round again and none are created.
        deck = prevRoundDeck;
        deckGO = prevRoundDeckGO;
        Log::Info("Prev deck len = " + std::to_string(prevRoundDeck.size()));
        prevRoundDeck.clear();
        prevRoundDeckGO.clear();
        cardsHelper->ShuffleCards(deckGO, deck);
        cardsHelper->ShuffleCards(deckGO, deck);
        const Vec3 at = deckParentTransform ? deckParentTransform->position() : Vec3(0);
        const Quat faceDown = EulerToQuat(Vec3(-90, 90, 0));
        for (SceneObject* card : deckGO) {
            card->SetActive(true);
            card->transform()->SetPosition(at);
            card->transform()->SetRotation(faceDown);
        }
    } else {
        deckGO = cardsHelper->GetDeckVisual();
        deck = cardsHelper->GetICards();
        if (deck.size() != deckGO.size()) {
            // A face failed to make its object: keep records and objects parallel
            // (one record per object made), so the short deck is reported below.
            deck.clear();
            // Each object carries its texture name, so a record parsed from it matches the object
            // at the same index.
            for (const SceneObject* card : deckGO) deck.push_back(cardsHelper->GetICard(card->name));
        }
        cardsHelper->ShuffleCards(deckGO, deck);
        cardsHelper->ShuffleCards(deckGO, deck);
    }
    Log::Info("Current deck len = " + std::to_string(deck.size()));
    // A deck of another size is only reported; the lists are still handed back as they are.
    if (deck.size() == 52) {
        Log::Info("GameLogic: Deck set successfully");
    } else {
        Log::Error("GameLogic: Deck not set successfully");
    }
}

std::vector<int> GameLogic::GetCurrentTrickSequence(int currCardDistributorIndex, int trickWinnerIndex, int /*roundCount*/) {
    // -1 means that no trick has been won yet, so the distributor decides the order.
    if (trickWinnerIndex == -1) {
        const std::string d = std::to_string(currCardDistributorIndex);
        Log::Info("seqIndex = " + d + " currCardDistributorIndex = " + d);
    }
    const std::array<int, 4> order = Rules::PlayOrder(currCardDistributorIndex, trickWinnerIndex);
    return {order.begin(), order.end()};
}

float GameLogic::OverTrickFraction(int over) { return Rules::OverTrickFraction(over); }

std::vector<float> GameLogic::GetPlayerScores(int roundCount, const std::vector<PlayerAndAI*>& playerScripts) {
    std::vector<float> scores;
    scores.reserve(playerScripts.size());
    for (size_t i = 0; i < playerScripts.size(); ++i) {
        const int call = playerScripts[i]->calledTricks;
        // Reads the seats' live counters, so the scores must be taken before tricksWon is cleared
        // for the next round.
        const Rules::RoundScore result =
            Rules::ScoreRound(playerScripts[i]->tricksWon, call, gameManager->isCallBreak, roundCount);
        if (result.kind == Rules::RoundScore::Kind::Missed)
            Log::Info("Player " + std::to_string(i) + " didnt meet the target trick count = " + std::to_string(call));
        else if (result.kind == Rules::RoundScore::Kind::CallBreakMade)
            Log::Info("Extra points = " + FormatFloat(result.fraction));
        scores.push_back(result.score);
    }
    return scores;
}

int GameLogic::GetWinnerIndex(const std::vector<CallBreakCard*>& playedCards) {
    // The result is a position in the trick, not a seat: 2 means the third card played.
    return Rules::TrickWinner(Rules::ValuesOf(playedCards), gameManager->trumpSuit);
}

int GameLogic::BidCall(const std::vector<CallBreakCard*>& cards) { return Rules::CallEstimate(Rules::ValuesOf(cards)); }
