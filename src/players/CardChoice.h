#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game/Rules.h"

// What the computer player's fixed rules read at one turn.
struct NormalTurn {
    // The hand, grouped hearts, clubs, diamonds, spades and ascending within a suit.
    std::span<const Card> hand;
    // Hand positions that may be played, in hand order.
    std::span<const int> legal;
    // The trick in progress, in play order.
    std::span<const Card> trick;
    // Per suit index, bit v set when rank v was played in a finished trick of the round.
    std::array<uint16_t, 4> played{};
    Suit trump = Suit::Spade;
};

// The computer player's card: a hand position, or -1 for an empty hand. When log is
// given it receives the rule's debug lines in order, the first prefixed with seatName.
int NormalCardChoice(const NormalTurn& turn, std::vector<std::string>* log = nullptr, const std::string& seatName = {});

// The computer player's call: the hand estimate.
inline int NormalCall(std::span<const Card> hand) { return Rules::CallEstimate(hand); }
