#pragma once
#include "game/ICard.h"

// The card record used everywhere at the table.
//
// Ownership and identity: records are heap-allocated once per table and owned by
// CardsHelper (its catalogue lives as long as the table scene). Everyone else holds
// raw `CallBreakCard*` in index-parallel lists next to the card objects
// (`std::vector<CallBreakCard*>` beside `std::vector<SceneObject*>`). Cards are
// compared by pointer identity: there is deliberately no operator==.
class CallBreakCard final : public ICard {
public:
    CallBreakCard(::Suit suit, int value) : suit(suit), value(value) {}

    ::Suit GetSuit() const override { return suit; }
    void SetSuit(::Suit type) override { suit = type; }
    int GetValue() const override { return value; }
    void SetValue(int v) override { value = v; }

private:
    ::Suit suit;
    int value;
};
