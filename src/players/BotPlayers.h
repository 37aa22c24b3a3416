#pragma once
#include <cstdint>

#include "platform/Random.h"
#include "players/BotLevel.h"
#include "players/SeatView.h"

// How much Hard samples. A card choice plays every distinct candidate out in each
// sample; the sample count follows the work left (candidates x cards still to play).
struct HardSettings {
    int minCardSamples = 8;
    int maxCardSamples = 50;
    // Card plays spent per choice (samples x candidates x cards left), before the clamps.
    int cardWork = 8000;
    int callSamples = 150;
    // Weight of the other seats' mean round score against this seat's own.
    float opponentWeight = 0.3f;
};

// Easy: the share of its card choices that are plain legal plays (else Normal's).
constexpr double kEasyPlainShare = 0.8;

// Each choice is a card id (see Cards::Id) of a legal card, made from the view alone.
int NormalCardOf(const SeatView& view);
int NormalCallOf(const SeatView& view);
// Normal reads no more than these of the view (the card: the glance; the call: the hand).
int NormalCardOf(const TurnGlance& glance);
int NormalCallOf(CardMask hand);
int EasyCardOf(const SeatView& view, Rng& rng);
int EasyCallOf(const SeatView& view, Rng& rng);
int HardCardOf(const SeatView& view, Rng& rng, const HardSettings& settings = {});
int HardCallOf(const SeatView& view, Rng& rng, const HardSettings& settings = {});

int ChooseCard(BotLevel level, const SeatView& view, uint64_t seed);
int ChooseCall(BotLevel level, const SeatView& view, uint64_t seed);

// Deals the view's unseen cards to the other seats so that every seat holds its
// count and only cards it may hold; false only if the view admits no deal.
bool SampleDeal(const SeatView& view, Rng& rng, std::array<CardMask, 4>& hands);
