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
    CallBreakCard(::CardType cardType, int value) : cardType(cardType), value(value) {}

    ::CardType GetCardType() const override { return cardType; }
    void SetCardType(::CardType type) override { cardType = type; }
    int GetValue() const override { return value; }
    void SetValue(int v) override { value = v; }

private:
    ::CardType cardType;
    int value;
};
