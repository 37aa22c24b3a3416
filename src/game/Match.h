#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/SeatView.h"
#include "platform/Rng.h"

// One match of Call Break or Call Bridge as a plain value: made from its variant, a
// seed and the rule settings, it deals with its own generator, takes each decision
// from the seat whose turn it is (refusing any other with a reason), tells a listener
// what happened and answers each seat's view. It links nothing but the standard
// library, so a table scene, a headless runner, a server or a test can play it.
//
// Seats are 0..3; seat 0 is the table's own player. Cards are ids 0..51 (see
// Cards::Id: suit index * 13 + rank - 2, suits hearts, clubs, diamonds, spades).
// A round: deal, calls (seats 3, 2, 1, 0; none in Call Bridge's first round),
// 13 tricks in the rules' order, the score. The match deals the next round only
// when asked (NextRound), so a view can hold the scoreboard in between.

namespace Cards {
// "H_10", "S_A", "C_2": suit letter, '_', rank (2..10, J, Q, K, A).
std::string Name(int id);
// The id of a card name, or -1.
int IdOfName(std::string_view name);
}  // namespace Cards

enum class MatchVariant : uint8_t { CallBreak, CallBridge };
// "callbreak" / "callbridge", as records and journals keep it.
const char* MatchVariantName(MatchVariant variant);
std::optional<MatchVariant> ParseMatchVariant(std::string_view name);

// The rule settings of a match.
struct MatchRules {
    MatchVariant variant = MatchVariant::CallBreak;
    // Call Break: rounds played.
    int callBreakRounds = 5;
    // Call Bridge: the match ends after the round in which a total reaches this.
    float callBridgeTarget = 30.0f;
    // Seats whose cards draw a pause from the match's generator when played (the
    // computer seats: the table waits that long before showing the card). Which
    // seats draw is part of the match's inputs: the draws shape the next deals.
    std::array<bool, 4> drawsPause{false, true, true, true};
    // The seat that calls first in each round; the calls go on in seat order 3, 2, 1, 0.
    int firstCaller = 3;
    // Seats whose hands this match does not know, as at a table refereed elsewhere:
    // their hands are stand-ins (DealHands), their cards are taken as given, and a
    // card one of them plays is first swapped into its hand from another such hand.
    std::array<bool, 4> handsUnknown{false, false, false, false};

    bool isCallBreak() const { return variant == MatchVariant::CallBreak; }
};

// A decision of one seat: a call (the tricks it bids, 1..13) or a card (its id).
struct MatchDecision {
    enum class Kind : uint8_t { Call, Card };
    Kind kind = Kind::Card;
    int seat = 0;
    int value = 0;

    static MatchDecision Call(int seat, int tricks) { return {Kind::Call, seat, tricks}; }
    static MatchDecision Card(int seat, int card) { return {Kind::Card, seat, card}; }
    friend bool operator==(const MatchDecision&, const MatchDecision&) = default;
};

// Why a decision was refused (None: taken).
enum class MatchRefusal : uint8_t {
    None,
    MatchOver,      // the match has ended (or was left)
    NoRound,        // between rounds: NextRound first
    NotYourTurn,    // another seat decides now
    NotCalling,     // a call while cards are played
    NotPlaying,     // a card while calls are made
    BadCall,        // a call outside 1..13
    NotInHand,      // the card is not in the seat's hand
    FollowSuit,     // the hand holds the suit led
    MustTrump,      // cannot follow, and holds a trump that may be played
    PlayHigher,     // a higher card of the suit (or trump) must be played
    NoSpadeLead,    // the round's first lead may not be a spade while other suits are held
};
// A short sentence for logs and messages ("not your turn", "follow the suit led").
const char* MatchRefusalText(MatchRefusal refusal);

// What happened, for views, records and journals. One flat value; the fields that
// hold for each kind are named beside them. Rounds and tricks count from 1.
struct MatchEvent {
    enum class Kind : uint8_t {
        Started,      // before the first deal
        Dealt,        // round, dealer, deck, trumpPositions, hands
        Called,       // round, seat, value (the call)
        CardPlayed,   // round, trick, seat, position, value (card id), legal, pause
        TrickWon,     // round, trick, seat (the winner), cards (the trick's ids in play order)
        RoundScored,  // round, tricks, scores, totals, calls
        MatchOver,    // round, seat (the winner), totals
        Left,         // round, seat (who left); the match is over without a winner
    };
    Kind kind = Kind::Started;
    int round = 0;
    int trick = 0;
    int seat = -1;
    int position = 0;
    int value = 0;
    int dealer = 0;
    // CardPlayed: the cards the seat could play (its choice among them).
    CardMask legal = 0;
    // CardPlayed by a seat that draws pauses: a draw in [0, 1); else 0.
    double pause = 0;
    // Dealt: the shuffled deck (card ids) and the deck positions of the trumps given
    // first to seats 0..3; hands: each seat's 13 cards.
    std::array<uint8_t, 52> deck{};
    std::array<int8_t, 4> trumpPositions{-1, -1, -1, -1};
    std::array<CardMask, 4> hands{};
    // TrickWon: the four cards in play order.
    std::array<uint8_t, 4> cards{};
    // RoundScored: tricks taken, the calls (-1: none), round scores and totals.
    // MatchOver: totals.
    std::array<int8_t, 4> tricks{};
    std::array<int8_t, 4> calls{-1, -1, -1, -1};
    std::array<float, 4> scores{};
    std::array<float, 4> totals{};
};

class Match {
public:
    enum class Phase : uint8_t { BeforeRound, Calling, Playing, Over };
    using Listener = std::function<void(const MatchEvent&)>;

    Match(const MatchRules& rules, uint64_t seed);

    // Receives every event, in order, inside the call that caused it.
    void SetListener(Listener listener) { listener_ = std::move(listener); }

    // Deals the next round (the first: Started, then Dealt). False when the match
    // is over or a round is still being played.
    bool NextRound();
    // Deals the next round as given instead of shuffling (a table that follows a
    // referee): the hands (the unknown seats' stand-ins) and the dealer. The deck
    // holds the hands in seat order, no trump dealt first. False as NextRound.
    bool DealHands(const std::array<CardMask, 4>& hands, int dealer);
    // A table that follows a referee from the middle of its match: before the first
    // deal, counts `roundsDone` rounds as played with these totals (Started is
    // emitted; the next deal is round roundsDone + 1). False once a round was dealt.
    bool SkipRounds(int roundsDone, const std::array<float, 4>& totals);
    // Takes the decision of the seat whose turn it is; otherwise refuses it and
    // changes nothing.
    MatchRefusal Apply(const MatchDecision& decision);
    // What Apply would answer, without applying it.
    MatchRefusal Check(const MatchDecision& decision) const;
    // The seat leaves (the quit dialog): the match ends here with a Left event.
    void Leave(int seat);

    // What one seat may know now, and nothing more.
    SeatView View(int seat) const;
    // The part of View(seat) a card choice reads (equal to View(seat).Glance()),
    // without building the whole view.
    TurnGlance Glance(int seat) const;

    const MatchRules& Rules() const { return rules_; }
    uint64_t Seed() const { return seed_; }
    Phase CurrentPhase() const { return phase_; }
    bool IsOver() const { return phase_ == Phase::Over; }
    // The seat that decides now (-1 between rounds and when over).
    int Turn() const;
    int Round() const { return round_; }
    // Tricks finished this round, and the number of the trick in play (1-based).
    int TricksPlayed() const { return tricksPlayed_; }
    int Dealer() const { return dealer_; }
    // The seat's hand now.
    CardMask Hand(int seat) const { return hands_[static_cast<size_t>(seat)]; }
    // The legal cards of the seat whose turn it is to play (0 otherwise).
    CardMask Legal() const;
    // This round's calls (-1: not made) and tricks taken.
    const std::array<int, 4>& Calls() const { return calls_; }
    const std::array<int, 4>& TricksTaken() const { return tricksTaken_; }
    // The totals after the rounds scored.
    const std::array<float, 4>& Totals() const { return totals_; }
    // The winner once the match is over (-1 when it was left).
    int Winner() const { return winner_; }
    // The trick in progress: its cards in play order.
    int TrickSize() const { return trickSize_; }
    int TrickCard(int position) const { return trick_[static_cast<size_t>(position)]; }
    // The seat that plays at position p of the trick in progress.
    int SeatAt(int position) const { return order_[static_cast<size_t>(position)]; }
    // Decisions taken so far (calls and cards, every seat).
    int DecisionCount() const { return decisions_; }
    // A seed made from the generator as it stood right after this round's deal,
    // mixed with salt; draws nothing (the computer levels seed their own generators
    // with it, so every level sees the same deals).
    uint64_t DealSeed(uint64_t salt) const;

private:
    void Emit(const MatchEvent& event);
    // The opening of every round, however its hands come: Started before the first
    // round, then the round counted; false when no round may start now.
    bool BeginRound();
    // The hands dealt (deck_, hands_): the round's state cleared, Dealt (completed
    // from the match), then the calls or, in Call Bridge's first round, the first trick.
    void OpenRound(MatchEvent& dealt);
    void Deal();
    void StartTrick(int leaderOrMinusOne);
    // The legal cards of the seat whose turn it is to play, worked out once per turn.
    void UpdateLegal();
    CardMask LegalOf(CardMask hand) const;
    void FinishTrick();
    void ScoreRound();
    MatchRefusal Refuse(const MatchDecision& decision, CardMask* legalOut) const;
    void BeginCalls();
    // A card of an unknown hand: swapped into the seat's hand from another unknown hand.
    bool Reveal(int seat, int card);

    MatchRules rules_;
    uint64_t seed_ = 1;
    // The match's generator, and as it stood right after this round's deal.
    Rng rng_;
    Rng atDeal_;
    Listener listener_;
    Phase phase_ = Phase::BeforeRound;
    int round_ = 0;
    int dealer_ = 0;
    int callTurn_ = 3;
    int callsMade_ = 0;
    int tricksPlayed_ = 0;
    int trickSize_ = 0;
    int decisions_ = 0;
    int winner_ = -1;
    CardMask legal_ = 0;
    CardMask turnLegal_ = 0;
    std::array<uint8_t, 52> deck_{};
    int deckSize_ = 52;
    std::array<CardMask, 4> hands_{};
    std::array<int, 4> calls_{-1, -1, -1, -1};
    std::array<int, 4> tricksTaken_{};
    std::array<float, 4> totals_{};
    std::array<int, 4> order_{};
    std::array<int, 4> trick_{};
    // The round's plays so far, and what they showed about each seat's hand.
    std::array<Play, 52> plays_{};
    int playCount_ = 0;
    CardMask played_ = 0;
    std::array<CardMask, 4> shownAbsent_{};
};
