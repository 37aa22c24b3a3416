/*
 * Replays match records line by line and compares what each line states with what the rules give.
 * Validate parses each line and passes it to one MatchChecker, whose expect field says which line
 * type may come next; the handlers rebuild hands, tricks and totals from the deck, the calls and
 * the cards played. That rebuilt state, not the recorded figures, is carried forward, so a wrong
 * figure is reported where it stands and checking goes on. Errors gather in the RecordReport
 * shared by Validate and the checker. The file readers at the end load the text that ValidateFile
 * checks.
 */
#include "app/RecordValidator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "game/Match.h"
#include "seal/SealMessage.h"

namespace {

using json = nlohmann::json;

// A card as an id in hand order: suit (hearts, clubs, diamonds, spades) * 13 + rank - 2.
using Card = int;
constexpr int kSpade = 3;
int SuitOf(Card c) { return c / 13; }
// Values run from 2 to 14, ace high: id 39 is the two of spades (39 / 13 = 3, 39 % 13 + 2 = 2) and
// id 51 the ace (51 % 13 + 2 = 14).
int ValueOf(Card c) { return c % 13 + 2; }

using Hand = std::vector<Card>;

// A JSON whole number that fits an int; kBad for anything else, so that every
// comparison with an expected value fails.
constexpr int kBad = std::numeric_limits<int>::min();
int IntOf(const json& v) {
    // The parser stores whole numbers without a minus sign as unsigned, so they are range-checked
    // before any signed conversion: 2147483648 gives kBad. A number written 3.0 is a float and
    // gives kBad below.
    if (v.is_number_unsigned())
        return v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())
                   ? static_cast<int>(v.get<uint64_t>())
                   : kBad;
    if (!v.is_number_integer()) return kBad;
    const int64_t n = v.get<int64_t>();
    return n > std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : kBad;
}
// The field as an int; missing when absent.
int IntField(const json& j, const char* key, int missing = -1) {
    const auto it = j.find(key);
    // The default of -1 equals no seat, round, trick or position the checker expects, so an absent
    // field fails the same comparison as a wrong one.
    return it == j.end() ? missing : IntOf(*it);
}

// Lines nested deeper than this are refused before parsing.
constexpr int kMaxDepth = 16;
// Counts open brackets without parsing. Brackets inside strings do not count, and the escape flag
// keeps an escaped quote from ending its string; the 17th bracket open at once refuses the line.
bool NestedTooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Keeps the order of the hand, which matters because legal lists are compared element by element.
// The bound is exclusive, and since values start at 2, an above of 0 keeps the whole suit.
Hand Filter(const Hand& hand, int suit, int above) {
    Hand out;
    for (Card c : hand)
        if ((suit < 0 || SuitOf(c) == suit) && ValueOf(c) > above) out.push_back(c);
    return out;
}

// The candidates stand in order of priority: a later one counts only when every earlier one is
// empty. All of them are built before the choice is made.
Hand FirstNonEmpty(std::initializer_list<Hand> candidates) {
    for (const Hand& h : candidates)
        if (!h.empty()) return h;
    return {};
}

// The legal cards of a sorted hand for the trick so far, in hand order.
Hand LegalCards(const Hand& hand, const Hand& trick, bool callBreak) {
    if (trick.empty()) {
        // Only the lead of a round's first trick meets an empty trick with 13 cards in hand. That
        // lead may not be a spade unless the hand holds nothing else.
        if (hand.size() != 13) return hand;
        Hand sides;
        for (Card c : hand)
            if (SuitOf(c) != kSpade) sides.push_back(c);
        return sides.empty() ? hand : sides;
    }
    const int lead = SuitOf(trick[0]);
    // topAny is the highest value in the trick whatever its suit, topTrump the highest spade. A
    // spade lead sets trumped as well, so an untrumped trick always has a side suit led.
    int topTrump = 0, topAny = 0;
    bool trumped = false;
    for (Card c : trick) {
        topAny = std::max(topAny, ValueOf(c));
        if (SuitOf(c) == kSpade) trumped = true, topTrump = std::max(topTrump, ValueOf(c));
    }
    // In Call Break a seat must go higher where it can: over the top spade when spades are led, or
    // above topAny in the led suit while no spade has fallen. Once a side suit has been trumped,
    // any card of that suit will do. A seat without the led suit must then play a higher spade,
    // and if it has none its whole hand is free.
    if (callBreak) {
        if (trumped && lead == kSpade) return FirstNonEmpty({Filter(hand, kSpade, topTrump), Filter(hand, kSpade, 0), hand});
        if (trumped) return FirstNonEmpty({Filter(hand, lead, 0), Filter(hand, kSpade, topTrump), hand});
        return FirstNonEmpty({Filter(hand, lead, topAny), Filter(hand, lead, 0), Filter(hand, kSpade, 0), hand});
    }
    // Call Bridge lets a seat follow a side suit with any card of it. A seat without that suit
    // must trump, and must still play a spade when it cannot go over the top one: after a nine of
    // spades, a hand with the four and six of spades may play just those two, where Call Break
    // would free the whole hand.
    const Hand trumps = Filter(hand, kSpade, 0);
    if (lead == kSpade) return trumps.empty() ? hand : FirstNonEmpty({Filter(hand, kSpade, topTrump), trumps});
    Hand follow = Filter(hand, lead, 0);
    if (!follow.empty()) return follow;
    if (!trumped) return FirstNonEmpty({trumps, hand});
    return trumps.empty() ? hand : FirstNonEmpty({Filter(hand, kSpade, topTrump), trumps});
}

// Returns the position in the trick, not the seat. A card beats the best so far with a higher
// value in the same suit, or as a spade over another suit: ten of hearts, two of spades, ace of
// hearts, five of spades gives position 3.
int TrickWinner(const Hand& trick) {
    int winner = 0;
    for (size_t p = 1; p < trick.size(); ++p) {
        const Card best = trick[static_cast<size_t>(winner)];
        const Card c = trick[p];
        const bool beats = SuitOf(c) == SuitOf(best) ? ValueOf(c) > ValueOf(best) : SuitOf(c) == kSpade;
        if (beats) winner = static_cast<int>(p);
    }
    return winner;
}

// The first Call Bridge round has no calls, so it scores the tricks themselves and must return
// before call is used. Afterwards a missed call costs its value: call 4 with 3 tricks gives -4.
// Call Bridge pays just the call when it is made, while Call Break adds a decimal for extra
// tricks: call 3 with 5 tricks gives 3.2.
float RoundScore(bool callBreak, int round, int tricks, int call) {
    if (!callBreak && round == 1) return static_cast<float>(tricks);
    if (tricks < call) return static_cast<float>(-call);
    if (!callBreak) return static_cast<float>(call);
    const int over = tricks - call;
    const float fraction = over == 0 ? 0.0f : std::stof("0." + std::to_string(over));
    return static_cast<float>(call) + fraction;
}

// Rounds to one decimal after every round so that float error does not build up: 3.2 + 4.1 is
// scaled to about 73, rounded, and divided back to 7.3. The exact comparisons in SameFloats depend
// on this.
float RoundTotal(float total) { return static_cast<float>(std::nearbyint(static_cast<double>(total) * 10.0) / 10.0); }

bool SameFloats(const json& values, const std::array<float, 4>& expected) {
    if (!values.is_array() || values.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (!values[i].is_number() || !(std::fabs(values[i].get<double>()) <= std::numeric_limits<float>::max()) ||
            static_cast<float>(values[i].get<double>()) != expected[i])
            return false;
    return true;
}

// Follows one match line by line; Fail() notes an error with the line number.
class MatchChecker {
public:
    MatchChecker(const RecordValidator& options, RecordReport& report) : options(options), report(report) {}

    void Line(int number, const json& j);
    void Finish(int number);

private:
    // A round runs Deal, CallOrPlay for the four calls, then Play with a Trick after every fourth
    // card, then Round, which leads to Deal or End. CallOrPlay lets a play line through just so
    // that OnPlay can report it as too early.
    enum class Expect { Match, Deal, CallOrPlay, Play, Trick, Round, End };
    const RecordValidator& options;
    RecordReport& report;
    int lineNumber = 0;
    Expect expect = Expect::Match;
    bool inMatch = false;
    bool callBreak = true;
    bool sealed = false;
    uint64_t seed = 0;
    int round = 0;
    int dealer = 0;
    std::array<Hand, 4> hands;
    std::array<int, 4> calls{-1, -1, -1, -1};
    std::array<int, 4> tricksWon{};
    std::array<float, 4> totals{};
    // The seat whose call is due, counting down from 3; -1 once the calls are over or when the
    // round has none.
    int nextCaller = 3;
    int trick = 0;
    int leader = 0;
    // The cards of the open trick in playing order; seats runs parallel to it, so seats[i] played
    // cards[i]. Both must grow and be cleared together.
    Hand cards;
    std::vector<int> seats;

    // Noting an error does not stop the check. Handlers return with it where the rest of their
    // work would lack valid data, and otherwise carry on.
    void Fail(const std::string& what) { report.errors.push_back("line " + std::to_string(lineNumber) + ": " + what); }
    bool ReadCards(const json& names, Hand& out);
    void OnMatch(const json& j);
    void CheckLevels(const json& levels);
    void OnDeal(const json& j);
    void OnCall(const json& j);
    void OnPlay(const json& j);
    void OnTrick(const json& j);
    void OnRound(const json& j);
    void OnEnd(const json& j);
    void CheckReveal(const json& j);
    void OnLeft(const json& j);
    // Play passes to the next lower seat. With leader 1 and three cards down, 1 - 3 = -2; adding 4
    // keeps the remainder from being negative and gives seat 2, after 1, 0 and 3.
    int ExpectedSeat() const { return ((leader - static_cast<int>(cards.size())) % 4 + 4) % 4; }
};

// On false, out may hold the names read before the bad one, so callers use it only after true.
bool MatchChecker::ReadCards(const json& names, Hand& out) {
    out.clear();
    if (!names.is_array()) return false;
    for (const json& n : names) {
        const int id = n.is_string() ? Cards::IdOfName(n.get_ref<const std::string&>()) : -1;
        if (id < 0) return false;
        out.push_back(id);
    }
    return true;
}

void MatchChecker::Line(int number, const json& j) {
    lineNumber = number;
    // A type that is not a string makes value() throw, which Validate catches and reports for this
    // line.
    const std::string type = j.value("type", "");
    // A match line is taken in any state, because it may follow a match that simply stopped;
    // OnMatch settles the old one first. A left line likewise ignores expect but needs an open
    // match. An unexpected line leaves expect as it was.
    if (type == "match") return OnMatch(j);
    if (!inMatch) return Fail("\"" + type + "\" before any match line");
    if (type == "deal") return expect == Expect::Deal ? OnDeal(j) : Fail("unexpected deal");
    if (type == "call") return expect == Expect::CallOrPlay ? OnCall(j) : Fail("unexpected call");
    if (type == "play") return expect == Expect::CallOrPlay || expect == Expect::Play ? OnPlay(j) : Fail("unexpected play");
    if (type == "trick") return expect == Expect::Trick ? OnTrick(j) : Fail("unexpected trick");
    if (type == "round") return expect == Expect::Round ? OnRound(j) : Fail("unexpected round");
    if (type == "end") return expect == Expect::End ? OnEnd(j) : Fail("unexpected end");
    if (type == "left") return OnLeft(j);
    Fail("unknown line type \"" + type + "\"");
}

// The player left: the match ends here, in the round being played (or just scored).
void MatchChecker::OnLeft(const json& j) {
    if (round < 1) Fail("left before the first deal");
    // The round number grows only at a deal, so between a round line and the next deal it still
    // names the round just scored.
    if (IntField(j, "round") != round) Fail("left in round " + std::to_string(round) + " numbered otherwise");
    const int seat = IntField(j, "seat");
    if (seat < 0 || seat > 3) Fail("left by an unknown seat");
    CheckReveal(j);
    ++report.leftMatches;
    inMatch = false;
    expect = Expect::Match;
}

// Runs at the end of the input and also from OnMatch, where a match cut short is reported at the
// line that opens the next one.
void MatchChecker::Finish(int number) {
    lineNumber = number;
    if (inMatch && !options.allowAbandoned) Fail("the match stops before its end");
    inMatch = false;
}

void MatchChecker::OnMatch(const json& j) {
    Finish(lineNumber);
    ++report.matches;
    const std::string variant = j.value("variant", "");
    if (variant != "callbreak" && variant != "callbridge") Fail("unknown variant \"" + variant + "\"");
    if (!j.contains("seed") || !j["seed"].is_number_unsigned()) Fail("match line without a seed");
    // Records written before the levels existed have none; otherwise four names.
    if (j.contains("levels")) CheckLevels(j["levels"]);
    // Sealed matches carry a commitment (64 hex digits); older records have none.
    sealed = j.contains("commitment");
    if (sealed && !(j["commitment"].is_string() && SealFormat::IsCommitmentHex(j["commitment"].get<std::string>())))
        Fail("the commitment is not 64 hex digits");
    // A missing seed has been reported above; 0 stands in so that the rest of the match can still
    // be checked.
    seed = j.contains("seed") && j["seed"].is_number_unsigned() ? j["seed"].get<uint64_t>() : 0;
    callBreak = variant == "callbreak";
    inMatch = true;
    round = 0;
    dealer = 0;
    totals = {};
    calls = {-1, -1, -1, -1};
    expect = Expect::Deal;
}

void MatchChecker::CheckLevels(const json& levels) {
    static const std::set<std::string> humanPolicies{"random", "ai", "easy", "hard", "human"};
    // Seats 1 to 3 hold computer levels, or "human" at an online table.
    static const std::set<std::string> botLevels{"easy", "normal", "hard", "human"};
    if (!levels.is_array() || levels.size() != 4) return Fail("levels is not four names");
    for (size_t s = 0; s < 4; ++s) {
        // The string test must come first, since get would throw on another type.
        const bool known = levels[s].is_string() && (s == 0 ? humanPolicies : botLevels).count(levels[s].get<std::string>());
        if (!known) Fail("unknown level of seat " + std::to_string(s));
    }
}

void MatchChecker::OnDeal(const json& j) {
    // Counted before any check. A return on a bad deck or bad trumps leaves expect at Deal, so the
    // calls and plays of that round are then reported as unexpected.
    ++round;
    if (IntField(j, "round") != round) Fail("deal of round " + std::to_string(round) + " numbered otherwise");
    if (IntField(j, "dealer") != dealer) Fail("dealer should be seat " + std::to_string(dealer));
    Hand deck;
    if (!ReadCards(j.value("deck", json()), deck) || deck.size() != 52) return Fail("deck is not 52 known cards");
    Hand sorted = deck;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return Fail("deck repeats a card");
    const json trumps = j.value("trumps", json());
    if (!trumps.is_array() || trumps.size() != 4) return Fail("trumps is not four positions");
    std::array<bool, 52> taken{};
    // The trumps entry for each seat is a position in the deck. That spade opens the seat's hand,
    // and taken keeps two seats from claiming the same one.
    for (int s = 0; s < 4; ++s) {
        const int p = IntOf(trumps[static_cast<size_t>(s)]);
        if (p < 0 || p >= 52 || taken[static_cast<size_t>(p)] || SuitOf(deck[static_cast<size_t>(p)]) != kSpade)
            return Fail("trump position of seat " + std::to_string(s) + " is not a distinct spade");
        taken[static_cast<size_t>(p)] = true;
        hands[static_cast<size_t>(s)] = {deck[static_cast<size_t>(p)]};
    }
    // The other 48 cards go out in deck order, filling one hand to 13 before the next begins
    // rather than going round the table. The seat index reaches 4 only after the last of them, so
    // it never indexes past the hands.
    size_t seat = 0;
    for (int p = 0; p < 52; ++p) {
        if (taken[static_cast<size_t>(p)]) continue;
        hands[seat].push_back(deck[static_cast<size_t>(p)]);
        if (hands[seat].size() == 13) ++seat;
    }
    const json recorded = j.value("hands", json());
    for (size_t s = 0; s < 4; ++s) {
        std::sort(hands[s].begin(), hands[s].end());
        Hand got;
        // The rebuilt hand is sorted first, so a recorded hand with the right cards in another
        // order is an error too. Play goes on with the rebuilt hand either way.
        if (!recorded.is_array() || recorded.size() != 4 || !ReadCards(recorded[s], got) || got != hands[s])
            Fail("hand of seat " + std::to_string(s) + " differs from the deal of the deck in hand order");
    }
    tricksWon = {};
    trick = 1;
    cards.clear();
    seats.clear();
    // The seat below the dealer leads, wrapping at 0: dealer 0 gives seat 3, dealer 3 gives seat
    // 2.
    leader = (dealer + 3) % 4;
    nextCaller = (!callBreak && round == 1) ? -1 : 3;
    expect = nextCaller < 0 ? Expect::Play : Expect::CallOrPlay;
}

void MatchChecker::OnCall(const json& j) {
    const int seat = IntField(j, "seat");
    const int call = IntField(j, "call");
    if (nextCaller < 0) return Fail("a call after the calls are over");
    if (seat != nextCaller) Fail("call of seat " + std::to_string(seat) + " out of the order 3, 2, 1, 0");
    // Seat 0 has its own configurable limit; the other seats may call up to 12.
    const int highest = seat == 0 ? options.maxHumanCall : 12;
    const bool inRange = call >= 1 && call <= highest;
    if (!inRange) Fail("call " + (call == kBad ? std::string("that is not a small whole number") : std::to_string(call)) + " out of range");
    if (IntField(j, "round") != round) Fail("call numbered with another round");
    if (seat >= 0 && seat < 4 && inRange) calls[static_cast<size_t>(seat)] = call;
    // Moves on even after a wrong call, so four call lines always lead to play and one bad line
    // does not put the later callers out of step.
    --nextCaller;
    if (nextCaller < 0) expect = Expect::Play;
}

void MatchChecker::OnPlay(const json& j) {
    if (expect == Expect::CallOrPlay) return Fail("a card played before every seat called");
    ++report.plays;
    const int seat = IntField(j, "seat");
    if (IntField(j, "round") != round || IntField(j, "trick") != trick) Fail("play numbered with another trick");
    if (IntField(j, "position") != static_cast<int>(cards.size())) Fail("play at the wrong position in the trick");
    // Returning here also guards the index into hands below, since ExpectedSeat lies in 0 to 3.
    if (seat != ExpectedSeat()) return Fail("seat " + std::to_string(seat) + " played out of turn");
    Hand card;
    Hand legalRecorded;
    // The single card is wrapped in an array so that ReadCards can check it; an absent card
    // becomes null and is refused.
    if (!ReadCards(json::array({j.value("card", json())}), card)) return Fail("unknown card");
    if (!ReadCards(j.value("legal", json()), legalRecorded)) return Fail("unknown card in the legal list");
    Hand& hand = hands[static_cast<size_t>(seat)];
    const auto held = std::find(hand.begin(), hand.end(), card[0]);
    if (held == hand.end()) return Fail("seat " + std::to_string(seat) + " played a card it does not hold");
    // Must be worked out before the card leaves the hand: LegalCards needs the full hand, and
    // tells a round's first lead by its 13 cards.
    const Hand legal = LegalCards(hand, cards, callBreak);
    if (legalRecorded != legal) Fail("recorded legal cards differ from the rules");
    if (std::find(legal.begin(), legal.end(), card[0]) == legal.end())
        Fail("seat " + std::to_string(seat) + " played an illegal card " + j.value("card", std::string()));
    // An illegal card that the seat does hold is still played, so the rest of the trick can be
    // followed.
    hand.erase(held);
    cards.push_back(card[0]);
    seats.push_back(seat);
    if (cards.size() == 4) expect = Expect::Trick;
}

void MatchChecker::OnTrick(const json& j) {
    // Line admits a trick only after the fourth card, so cards and seats are full here.
    // TrickWinner gives a position, which seats turns into a seat.
    const int winner = seats[static_cast<size_t>(TrickWinner(cards))];
    if (IntField(j, "winner") != winner) Fail("trick winner should be seat " + std::to_string(winner));
    if (IntField(j, "trick") != trick) Fail("trick numbered otherwise");
    ++tricksWon[static_cast<size_t>(winner)];
    // The computed winner leads the next trick, even when the record names another seat.
    leader = winner;
    cards.clear();
    seats.clear();
    ++trick;
    // The counter has already moved on, so 14 means that all 13 tricks are done.
    expect = trick > 13 ? Expect::Round : Expect::Play;
}

void MatchChecker::OnRound(const json& j) {
    const json tricks = j.value("tricks", json());
    for (size_t s = 0; s < 4; ++s)
        if (!tricks.is_array() || tricks.size() != 4 || IntOf(tricks[s]) != tricksWon[s])
            Fail("tricks of seat " + std::to_string(s) + " differ from the tricks won");
    std::array<float, 4> scores{};
    bool reachedThirty = false;
    for (size_t s = 0; s < 4; ++s) {
        scores[s] = RoundScore(callBreak, round, tricksWon[s], calls[s]);
        // Totals build on the computed scores, so a wrong recorded score does not spread into
        // later rounds.
        totals[s] = RoundTotal(totals[s] + scores[s]);
        reachedThirty = reachedThirty || totals[s] >= 30.0f;
    }
    if (!SameFloats(j.value("scores", json()), scores)) Fail("round scores differ from the calls and tricks");
    if (!SameFloats(j.value("totals", json()), totals)) Fail("totals differ from the rounded sums");
    // Call Break ends after its fifth round; Call Bridge ends after the first round that leaves
    // some total at 30 or more.
    const bool over = callBreak ? round == 5 : reachedThirty;
    // The deal passes downwards as play does: 0, 3, 2, 1, then 0 again.
    dealer = dealer == 0 ? 3 : dealer - 1;
    expect = over ? Expect::End : Expect::Deal;
}

// Shared by both ways a match can end. A commitment and a reveal must come together: either one
// alone is an error, and a record with neither passes.
void MatchChecker::CheckReveal(const json& j) {
    if (!j.contains("reveal")) {
        if (sealed) Fail("a sealed match ends without revealing its seed and salt");
        return;
    }
    if (!sealed) return Fail("a reveal without a commitment on the match line");
    const json& reveal = j["reveal"];
    // Each test guards the next, so a field is read only once it is known to exist with the right
    // type.
    const bool read = reveal.is_object() && reveal.contains("seed") && reveal["seed"].is_number_unsigned() &&
                      reveal.contains("salt") && reveal["salt"].is_string() &&
                      SealFormat::IsSaltHex(reveal["salt"].get<std::string>());
    if (!read) return Fail("the reveal is not a seed and a salt of 32 hex digits");
    if (reveal["seed"].get<uint64_t>() != seed) Fail("the revealed seed is not the match's seed");
}

void MatchChecker::OnEnd(const json& j) {
    // max_element returns the first of equal maxima, so a tie goes to the lowest seat: totals of
    // 12, 15, 15 and 9 give seat 1.
    const int winner = static_cast<int>(std::max_element(totals.begin(), totals.end()) - totals.begin());
    if (IntField(j, "winner") != winner) Fail("match winner should be seat " + std::to_string(winner));
    if (!SameFloats(j.value("totals", json()), totals)) Fail("end totals differ");
    CheckReveal(j);
    ++report.completeMatches;
    inMatch = false;
    expect = Expect::Match;
}

}  // namespace

RecordReport RecordValidator::Validate(std::istream& in) const {
    RecordReport report;
    MatchChecker checker(*this, report);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        // Empty lines are counted before being skipped, so reported numbers match the file.
        ++number;
        if (text.empty()) continue;
        if (NestedTooDeep(text)) {
            report.errors.push_back("line " + std::to_string(number) + ": nested deeper than " +
                                    std::to_string(kMaxDepth) + " levels");
            continue;
        }
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // test reports.
        const json j = json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            report.errors.push_back("line " + std::to_string(number) + ": not a JSON object");
            continue;
        }
        try {
            checker.Line(number, j);
        } catch (const json::exception& e) {
            report.errors.push_back("line " + std::to_string(number) + ": " + e.what());
        }
        // One early mistake can make many later lines fail, so reading stops once more than 50
        // errors are noted. Finish still runs after that.
        if (report.errors.size() > 50) break;
    }
    checker.Finish(number);
    return report;
}

bool ReadRecordChunks(const std::string& path, const std::function<void(std::string_view)>& chunk, std::string& error) {
    const std::string name = path.empty() ? std::string("\"\"") : path;
    // O_NONBLOCK lets the open of a FIFO return at once; the S_ISREG test then refuses it.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        error = "cannot read " + name + ": " + (path.empty() ? "the file name is empty" : std::strerror(errno));
        return false;
    }
    // From here on an empty error means success, and the return value is taken from it.
    error.clear();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot read " + name + ": it is not a regular file";
    } else {
        std::vector<char> buf(1 << 20);
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read " + name + ": " + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            // The view points into buf, which the next read overwrites, so the callback must copy
            // what it wants to keep. Pieces handed over before a read error are not taken back.
            chunk(std::string_view(buf.data(), static_cast<size_t>(n)));
        }
    }
    ::close(fd);
    return error.empty();
}

// After a failed read, content may hold the first part of the file.
bool ReadRecordText(const std::string& path, std::string& content, std::string& error) {
    content.clear();
    return ReadRecordChunks(path, [&content](std::string_view part) { content.append(part); }, error);
}

RecordReport RecordValidator::ValidateFile(const std::string& path) const {
    std::string content, error;
    if (!ReadRecordText(path, content, error)) {
        // A file that cannot be read gives a report with zero counts and one error, so ok() is
        // false.
        RecordReport failed;
        failed.errors.push_back(error);
        return failed;
    }
    std::istringstream in(content);
    return Validate(in);
}
