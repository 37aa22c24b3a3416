#pragma once
#include "game/CardType.h"

// A playing card: a suit and a rank value (2..14, ace high).
class ICard {
public:
    virtual ~ICard() = default;

    virtual ::CardType GetCardType() const = 0;
    virtual void SetCardType(::CardType type) = 0;
    virtual int GetValue() const = 0;
    virtual void SetValue(int value) = 0;
};
