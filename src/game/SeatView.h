#pragma once
#include <array>
#include <bit>
#include <span>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "game/Rules.h"

// A set of cards as 52 bits: card id = suit index * 13 + (rank - 2), so ascending
// ids are hearts, clubs, diamonds, spades, each ascending by rank (a seat's hand order).
using CardMask = uint64_t;

namespace Cards {
constexpr CardMask kAll = (CardMask{1} << 52) - 1;
constexpr int Id(Card card) { return static_cast<int>(card.suit) * 13 + card.value - 2; }
constexpr Card FromId(int id) { return {static_cast<Suit>(id / 13), id % 13 + 2}; }
constexpr CardMask Bit(int id) { return CardMask{1} << id; }
constexpr CardMask SuitMask(int suit) { return CardMask{0x1FFF} << (suit * 13); }
// The cards of a suit ranked above value (the whole suit for value < 2).
constexpr CardMask Above(int suit, int value) {
    return value < 2 ? SuitMask(suit) : SuitMask(suit) & (~CardMask{0} << (suit * 13 + value - 1));
}
inline int Count(CardMask mask) { return std::popcount(mask); }
inline int Lowest(CardMask mask) { return std::countr_zero(mask); }
inline int Highest(CardMask mask) { return 63 - std::countl_zero(mask); }
inline int SuitOf(int id) { return id / 13; }
CardMask MaskOf(std::span<const Card> cards);
std::vector<Card> ListOf(CardMask mask);
}  // namespace Cards

// The legal-play rule on masks: the legal subset of hand for the trick so far.
// openingLead: the round's first lead, made with a full hand.
CardMask LegalMask(CardMask hand, std::span<const int> trick, bool isCallBreak, int trumpSuit, bool openingLead);
// The cards a seat shows it does not hold by playing card on trick (see LegalMask).
CardMask ShownAbsent(std::span<const int> trick, int card, bool isCallBreak, int trumpSuit, bool openingLead);

// One card played in the round: the card id, the seat and the trick (0-based).
struct Play {
    uint8_t card = 0;
    uint8_t seat = 0;
    uint8_t trick = 0;
    friend bool operator==(const Play&, const Play&) = default;
};

// The whole table as the match flow holds it: every hand. Only SeatView::Of reads it,
// and a computer player only ever receives the view.
struct TableState {
    bool isCallBreak = true;
    int roundCount = 1;
    int fullHandSize = 13;
    int trumpSuit = 3;
    // The seat that leads the round's first trick.
    int firstLeader = 3;
    std::array<CardMask, 4> hands{};
    std::array<int, 4> calls{-1, -1, -1, -1};
    // The round's plays so far, in order (finished tricks, then the trick in progress).
    std::vector<Play> plays;
};

// The part of a seat's view that a card choice at its turn reads: its hand, the cards
// it may play, the trick in progress and the ranks played in finished tricks.
// Match::Glance gives it without building the whole view; SeatView::Glance gives the
// same from a view.
struct TurnGlance {
    int8_t seat = 0;
    int8_t trumpSuit = 3;
    int8_t trickSize = 0;
    CardMask hand = 0;
    CardMask legal = 0;
    // The trick in progress (card ids in play order, trickSize of them).
    std::array<uint8_t, 4> trick{};
    // Per suit, ranks played in finished tricks (bit v for rank v; see SeatView::PlayedRanks).
    std::array<uint16_t, 4> playedRanks{};
    friend bool operator==(const TurnGlance&, const TurnGlance&) = default;
};

// Per suit, the ranks of the cards in finished (bit v for rank v): a suit's 13 bits
// are ranks 2..14, so shifted by 2 they are bits 2..14 of the rank set.
inline std::array<uint16_t, 4> RanksOf(CardMask finished) {
    std::array<uint16_t, 4> ranks{};
    for (int suit = 0; suit < 4; ++suit)
        ranks[static_cast<size_t>(suit)] = static_cast<uint16_t>(((finished >> (suit * 13)) & 0x1FFF) << 2);
    return ranks;
}

// Everything one seat can know, and nothing else: its own hand, the variant, the
// calls, the tricks taken, each card played (who, which trick) and what play has
// shown about the other hands. A plain value with no way to the other hands.
struct SeatView {
    int8_t seat = 0;
    bool isCallBreak = true;
    int8_t roundCount = 1;
    int8_t fullHandSize = 13;
    int8_t trumpSuit = 3;
    int8_t firstLeader = 3;
    CardMask hand = 0;
    std::array<int8_t, 4> calls{-1, -1, -1, -1};
    std::array<int8_t, 4> tricksTaken{};
    uint8_t playCount = 0;
    std::array<Play, 52> plays{};
    // The cards of plays (every card played so far this round).
    CardMask played = 0;
    // Per seat, the unseen cards it may still hold given what play has shown (0 for this seat).
    std::array<CardMask, 4> mayHold{};

    static SeatView Of(const TableState& table, int seat);

    // Cards neither in this hand nor played.
    CardMask Unseen() const;
    // Cards each seat still holds (played ones subtracted from the hand size).
    int CardsLeft(int seat) const;
    // The trick in progress (card ids in play order) and the seat that led it.
    int TrickSize() const { return playCount % 4; }
    int CurrentTrick() const { return playCount / 4; }
    int Leader() const;
    // Seat of the card at position p of the trick led by leader.
    static int SeatAt(int leader, int p) { return ((leader - p) % 4 + 4) % 4; }
    // Per suit, ranks played in finished tricks (bit v for rank v).
    std::array<uint16_t, 4> PlayedRanks() const;
    // The legal cards of this seat now.
    CardMask Legal() const;
    // What a card choice at this seat's turn reads of the view.
    TurnGlance Glance() const;
    friend bool operator==(const SeatView&, const SeatView&) = default;
};
static_assert(std::is_trivially_copyable_v<SeatView>, "a view is a plain value that copies to another thread");
