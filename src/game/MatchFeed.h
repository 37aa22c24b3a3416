#pragma once
#include "game/Match.h"

// A match refereed elsewhere (an online table): the table's copy of the match takes
// its rules from here, is dealt by it (GameManager::DealRound) and tells it the
// decisions of the table's own seat (0), which the referee is to take.
class MatchFeed {
public:
    virtual ~MatchFeed() = default;
    // The rules of the table's copy: the variant, the seat that calls first, the
    // seats whose hands are unknown here.
    virtual MatchRules Rules() const = 0;
    // Seat 0 decided (the copy took it).
    virtual void Decided(const MatchDecision& decision) = 0;
};
