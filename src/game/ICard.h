#pragma once
#include "game/Suit.h"

// A playing card: a suit and a rank value (2..14, ace high).
class ICard {
public:
    virtual ~ICard() = default;

    virtual ::Suit GetSuit() const = 0;
    virtual void SetSuit(::Suit type) = 0;
    virtual int GetValue() const = 0;
    virtual void SetValue(int value) = 0;
};
