#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "game/SeatView.h"

// What each seat could know when it played its card of one trick, worked out from a
// match record alone: the hands of the record's deal line less the cards played, the
// round's calls and plays so far, made into that seat's SeatView (exactly what a
// computer seat receives).
struct TrickKnowledge {
    int round = 0;
    int trick = 0;                  // 1-based, as the record numbers it
    std::array<SeatView, 4> views;  // each seat's view just before its card of the trick
};

// The views of trick `trick` of round `round` of the record's match number `match`
// (1-based); nullopt with why when the record has no such trick.
std::optional<TrickKnowledge> KnowledgeAt(std::string_view record, int match, int round, int trick, std::string& why);

// A few lines for a person: the seat's hand, the cards played before it in the
// round, and per other seat the unseen cards it may still hold.
std::string DescribeView(const SeatView& view);
