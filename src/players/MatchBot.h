#pragma once
#include <cstdint>
#include <vector>

#include "game/Match.h"
#include "platform/Random.h"
#include "players/BotLevel.h"

class ChoiceMemo;

// A computer seat of a Match: it sees only its SeatView and answers with a call or
// a card id. Easy and Hard draw from a generator seeded at each deal from the
// match's (Match::DealSeed), so a seed deals the same cards at every level.
class MatchBot {
public:
    MatchBot(BotLevel level, int seat) : level(level), seat(seat) {}

    // After each deal (the Dealt event).
    void OnDeal(const Match& match);
    int Call(const SeatView& view);
    int Card(const SeatView& view);
    // The decision for the match's current turn (this bot's seat).
    MatchDecision Decide(const Match& match);
    // Hard's choices come from memo (and go to it) from now on; null: worked out each time.
    void UseMemo(ChoiceMemo* choices) { memo = choices; }

    // The salt of this seat's deal seed.
    static uint64_t DealSalt(int seat) { return 0xC0FFEEull * static_cast<uint64_t>(seat + 1); }

    BotLevel level = BotLevel::Normal;
    int seat = 0;

private:
    Rng rng{1};
    ChoiceMemo* memo = nullptr;
};

// Seat 0's result when four Hard seats play the match of the seed: what a Hard player
// makes of the cards seat 0 is dealt, against the seats a daily deal plays (the
// duplicate score). memo: the seats' remembered choices, or null.
struct SeatResult {
    float total = 0;
    std::vector<float> rounds;  // seat 0's score of each round
};
SeatResult HardSeatResult(MatchVariant variant, uint64_t seed, ChoiceMemo* memo = nullptr);
