#pragma once
#include <cstdint>

// The suit of a card. The numeric values double as indexes of per-suit tables;
// None is "no suit" (a placeholder card) and, as a filter, matches every suit.
enum class Suit : int32_t {
    Heart = 0,
    Club = 1,
    Diamond = 2,
    Spade = 3,
    None = -1,
};

// The enumerator's name ("Heart", "Club", "Diamond", "Spade", "None").
inline const char* SuitName(Suit type) {
    switch (type) {
        case Suit::Heart: return "Heart";
        case Suit::Club: return "Club";
        case Suit::Diamond: return "Diamond";
        case Suit::Spade: return "Spade";
        case Suit::None: break;
    }
    return "None";
}

// The suit as an index 0..3 (undefined for None).
inline int SuitIndex(Suit type) { return static_cast<int>(type); }
