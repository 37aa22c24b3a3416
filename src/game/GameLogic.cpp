#include "game/GameLogic.h"

#include <array>
#include <charconv>
#include <string>

#include "game/CardsHelper.h"
#include "game/GameManager.h"
#include "game/PlayerAndAI.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"

namespace {
// Shortest round-trip form with '.' as the decimal point.
std::string FormatFloat(float value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}
}  // namespace

void GameLogic::SetDeck(std::vector<SceneObject*>& deckGO, std::vector<CallBreakCard*>& deck,
                        std::vector<SceneObject*>& prevRoundDeckGO, std::vector<CallBreakCard*>& prevRoundDeck) {
    deckGO.clear();
    deck.clear();
    Log::Info("Setting deck");
    if (!prevRoundDeck.empty()) {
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
            for (const SceneObject* card : deckGO) deck.push_back(cardsHelper->GetICard(card->name));
        }
        cardsHelper->ShuffleCards(deckGO, deck);
        cardsHelper->ShuffleCards(deckGO, deck);
    }
    Log::Info("Current deck len = " + std::to_string(deck.size()));
    if (deck.size() == 52) {
        Log::Info("GameLogic: Deck set successfully");
    } else {
        Log::Error("GameLogic: Deck not set successfully");
    }
}

std::vector<int> GameLogic::GetCurrentHandSequence(int currCardDistributorIndex, int handWinnerIndex, int /*roundCount*/) {
    static const std::array<std::array<int, 4>, 4> orders{{{3, 2, 1, 0}, {0, 3, 2, 1}, {1, 0, 3, 2}, {2, 1, 0, 3}}};
    if (handWinnerIndex == -1) {
        const std::string d = std::to_string(currCardDistributorIndex);
        Log::Info("seqIndex = " + d + " currCardDistributorIndex = " + d);
        const auto& row = orders[static_cast<size_t>(currCardDistributorIndex)];
        return {row.begin(), row.end()};
    }
    const auto& row = orders[static_cast<size_t>(handWinnerIndex)];
    return {row[3], row[0], row[1], row[2]};
}

float GameLogic::OverTrickFraction(int over) {
    // The numeral "0." followed by the digits of over, read with '.' whatever the locale.
    const std::string numeral = "0." + std::to_string(over);
    float value = 0;
    std::from_chars(numeral.data(), numeral.data() + numeral.size(), value);
    return value;
}

std::vector<float> GameLogic::GetPlayerScores(int roundCount, const std::vector<PlayerAndAI*>& playerScripts) {
    const bool isCallBreak = gameManager->isCallBreak;
    std::vector<float> scores;
    scores.reserve(playerScripts.size());
    for (size_t i = 0; i < playerScripts.size(); ++i) {
        const int tricks = playerScripts[i]->handWinCount;
        const int call = playerScripts[i]->targetHandWinCount;
        if (!isCallBreak && roundCount == 1) {
            scores.push_back(static_cast<float>(tricks));
        } else if (tricks < call) {
            Log::Info("Player " + std::to_string(i) + " didnt meet the target trick count = " + std::to_string(call));
            scores.push_back(static_cast<float>(-call));
        } else if (isCallBreak) {
            const float fraction = OverTrickFraction(tricks - call);
            Log::Info("Extra points = " + FormatFloat(fraction));
            scores.push_back(static_cast<float>(call) + fraction);
        } else {
            scores.push_back(static_cast<float>(call));
        }
    }
    return scores;
}

int GameLogic::GetWInnerIndex(const std::vector<CallBreakCard*>& playedCards) {
    const CardType led = playedCards[0]->GetCardType();
    const CardType trump = gameManager->trumpCardType;
    int winner = 0;
    int bestTrump = -1;
    int bestLed = -1;
    for (size_t p = 0; p < playedCards.size(); ++p) {
        const CallBreakCard* card = playedCards[p];
        if (card->GetCardType() == trump) {
            if (card->GetValue() > bestTrump) {
                winner = static_cast<int>(p);
                bestTrump = card->GetValue();
            }
        } else if (card->GetCardType() == led && bestTrump == -1 && card->GetValue() > bestLed) {
            winner = static_cast<int>(p);
            bestLed = card->GetValue();
        }
    }
    return winner;
}

int GameLogic::BidCall(const std::vector<CallBreakCard*>& cards) {
    std::array<int, 4> length{};  // per suit index
    int sure = 0;
    int spadeSure = 0;
    for (const CallBreakCard* card : cards) {
        const CardType suit = card->GetCardType();
        if (suit == CardType::None) continue;
        ++length[static_cast<size_t>(SuitIndex(suit))];
        const int v = card->GetValue();
        const bool isSure = v == 14 || v == 13 || (v == 12 && suit == CardType::Spade);
        if (!isSure) continue;
        ++sure;
        if (suit == CardType::Spade) ++spadeSure;
    }
    const int low = length[static_cast<size_t>(SuitIndex(CardType::Spade))] - spadeSure;
    if (low >= 1) {
        int shortness = 0;
        for (CardType side : {CardType::Heart, CardType::Diamond, CardType::Club}) {
            const int len = length[static_cast<size_t>(SuitIndex(side))];
            if (len < 3) shortness += 3 - len;
        }
        if (low < shortness) {
            sure += low - 1;
        } else {
            sure += spadeSure == 0 ? shortness - 1 : shortness;
        }
    }
    return sure < 1 ? 1 : sure;
}
