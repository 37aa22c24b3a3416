#pragma once
#include <cstdint>

// The suit of a card. The numeric values double as indexes of per-suit tables;
// None is "no suit" (a placeholder card) and, as a filter, matches every suit.
enum class CardType : int32_t {
    Heart = 0,
    Club = 1,
    Diamond = 2,
    Spade = 3,
    None = -1,
};

// The enumerator's name ("Heart", "Club", "Diamond", "Spade", "None").
inline const char* CardTypeName(CardType type) {
    switch (type) {
        case CardType::Heart: return "Heart";
        case CardType::Club: return "Club";
        case CardType::Diamond: return "Diamond";
        case CardType::Spade: return "Spade";
        case CardType::None: break;
    }
    return "None";
}

// The suit as an index 0..3 (undefined for None).
inline int SuitIndex(CardType type) { return static_cast<int>(type); }
