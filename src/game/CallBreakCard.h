#pragma once
#include <string>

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

    // The card's default text form for log lines, e.g. "CallBreakCard(Heart 10)".
    std::string ToString() const {
        std::string text;
        text.reserve(28);
        text.append("CallBreakCard(").append(CardTypeName(cardType)).append(" ").append(std::to_string(value));
        return text.append(")");
    }

private:
    ::CardType cardType;
    int value;
};
