#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "game/SeatView.h"
#include "players/BotLevel.h"

// Remembered choices of the seeded levels: a call or card is a function of the level,
// the view and the choice's seed alone, so the same three give the same answer and
// one worked out once need not be worked out again (the daily deal's replays, where
// every player's match starts from the same deal, share many). Safe to use from many
// threads; it stops taking new choices when full (the first ones are the most shared).
class ChoiceMemo {
public:
    // capacity: choices kept (about 250 bytes each).
    explicit ChoiceMemo(size_t capacity = 100000) : capacity(capacity) {}

    // The call (calling) or card of level for the view and seed, worked out when new.
    int Choose(BotLevel level, bool calling, const SeatView& view, uint64_t seed);

    size_t Size() const;
    size_t Hits() const;

private:
    size_t capacity;
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, int> choices;
    std::atomic<size_t> hits{0};
};
