/*
 * Decides which cards may be played, who takes a trick, who plays next and what a round scores,
 * for both variants, with nothing remembered between calls. LegalPlays picks the opening rule, a
 * free lead or one of two follow functions, and those work down a ladder of SuitPositions queries
 * until one gives a non-empty answer. The positions returned refer to the span passed in, so they
 * go stale once that hand changes.
 */
#include "game/Rules.h"

#include <algorithm>
#include <string>


namespace Rules {

std::vector<Card> ValuesOf(const std::vector<CallBreakCard*>& cards) {
    std::vector<Card> values;
    values.reserve(cards.size());
    for (const CallBreakCard* card : cards) values.push_back(ValueOf(card));
    return values;
}

// For hearts 5 and 9 followed by spades 3 and 12, asking for spades above 5 finds the run 2..3 and
// returns {3}. If a suit were split into two runs, only the first would be searched. A minVal of 0
// lets every rank through, since ranks start at 2.
std::vector<int> SuitPositions(std::span<const Card> hand, Suit suit, int minVal) {
    // The first run of matching cards (a hand is grouped by suit), sized before it is
    // filled: one allocation, none for an empty answer.
    size_t begin = 0;
    while (begin < hand.size() && suit != Suit::None && hand[begin].suit != suit) ++begin;
    size_t end = begin;
    size_t count = 0;
    while (end < hand.size() && (suit == Suit::None || hand[end].suit == suit)) count += hand[end++].value > minVal;
    std::vector<int> positions;
    if (count == 0) return positions;
    positions.reserve(count);
    for (size_t i = begin; i < end; ++i)
        if (hand[i].value > minVal) positions.push_back(static_cast<int>(i));
    return positions;
}

const char* LegalNoteText(LegalNote note) {
    switch (note) {
        case LegalNote::CannotTopTrump: return "We cant top trump value pick any";
        case LegalNote::NoTrumpPickAny: return "Player does not have trump card so pick any";
        case LegalNote::PickGreaterTrump: return "Pick trump suits of greater value";
        case LegalNote::PickAnyTrump: return "Pick any from same suit";
        case LegalNote::None: break;
    }
    return "";
}

namespace {

struct TrickFacts {
    bool hasTrump = false;
    int highestTrump = 0;  // 0 when no trump lies in the trick
    int highestAny = 0;    // the highest value whatever the suit
};

TrickFacts ReadTrick(std::span<const Card> trick, Suit trump) {
    TrickFacts facts;
    for (const Card& card : trick) {
        facts.highestAny = std::max(facts.highestAny, card.value);
        if (card.suit != trump) continue;
        facts.hasTrump = true;
        facts.highestTrump = std::max(facts.highestTrump, card.value);
    }
    return facts;
}

// Each query is tried only when the one before came back empty. With spades trump, hearts led and
// the spade 9 in the trick, a hand of spade 5 and club 7 can neither follow nor over-trump, so
// both cards are legal: a losing trump is not forced.
std::vector<int> CallBreakFollow(std::span<const Card> hand, std::span<const Card> trick, Suit lead, Suit trump,
                                 LegalNote& note) {
    const TrickFacts facts = ReadTrick(trick, trump);
    std::vector<int> out;
    if (facts.hasTrump && lead == trump) {
        out = SuitPositions(hand, trump, facts.highestTrump);
        if (out.empty()) out = SuitPositions(hand, trump, 0);
        if (out.empty()) out = SuitPositions(hand, Suit::None, 0);
    } else if (facts.hasTrump) {
        out = SuitPositions(hand, lead, 0);
        if (out.empty()) out = SuitPositions(hand, trump, facts.highestTrump);
        if (out.empty()) {
            note = LegalNote::CannotTopTrump;
            out = SuitPositions(hand, Suit::None, 0);
        }
    } else {
        // No trump lies in the trick here, but discards still count towards highestAny. After
        // heart 9 and club 13, a hand with hearts 10 and 14 may play only the 14; with the 10
        // alone, the next line allows it.
        out = SuitPositions(hand, lead, facts.highestAny);
        if (out.empty()) out = SuitPositions(hand, lead, 0);
        if (out.empty()) out = SuitPositions(hand, trump, 0);
        if (out.empty()) out = SuitPositions(hand, Suit::None, 0);
    }
    return out;
}

// Unlike Call Break, the led suit need not be beaten, and a trump too low to win is still owed:
// with hearts led, the spade 9 in the trick and spade 5 and club 7 in hand, only the spade 5 is
// legal. The note is set only when trumps are led.
std::vector<int> CallBridgeFollow(std::span<const Card> hand, std::span<const Card> trick, Suit lead,
                                  Suit trump, LegalNote& note) {
    const TrickFacts facts = ReadTrick(trick, trump);
    const std::vector<int> trumps = SuitPositions(hand, trump, 0);
    if (lead == trump) {
        if (trumps.empty()) {
            note = LegalNote::NoTrumpPickAny;
            return SuitPositions(hand, Suit::None, 0);
        }
        std::vector<int> out = SuitPositions(hand, trump, facts.highestTrump);
        note = out.empty() ? LegalNote::PickAnyTrump : LegalNote::PickGreaterTrump;
        return out.empty() ? trumps : out;
    }
    std::vector<int> out = SuitPositions(hand, lead, 0);
    if (!out.empty()) return out;
    if (!facts.hasTrump) return trumps.empty() ? SuitPositions(hand, Suit::None, 0) : trumps;
    if (!trumps.empty()) {
        out = SuitPositions(hand, trump, facts.highestTrump);
        return out.empty() ? trumps : out;
    }
    return SuitPositions(hand, Suit::None, 0);
}

}  // namespace

// The hand's size alone tells the opening lead from a later one, so fullHandSize must equal the
// number of cards dealt: with 13, a hand of 12 leads freely.
std::vector<int> LegalPlays(std::span<const Card> hand, std::span<const Card> trick, bool isCallBreak, Suit trump,
                            int fullHandSize, LegalNote* note) {
    LegalNote applied = LegalNote::None;
    std::vector<int> out;
    if (!trick.empty()) {
        const Suit lead = trick[0].suit;
        out = isCallBreak ? CallBreakFollow(hand, trick, lead, trump, applied)
                          : CallBridgeFollow(hand, trick, lead, trump, applied);
    } else if (static_cast<int>(hand.size()) == fullHandSize) {
        // A trump may not open a round unless the hand holds nothing else.
        out.reserve(hand.size());
        for (size_t i = 0; i < hand.size(); ++i)
            if (hand[i].suit != trump) out.push_back(static_cast<int>(i));
        if (out.empty()) out = SuitPositions(hand, trump, 0);
    } else {
        out = SuitPositions(hand, Suit::None, 0);
    }
    // Written even when no fallback applied, so a note from an earlier call cannot linger.
    if (note) *note = applied;
    return out;
}

// Spades, thirteen cards, five rounds and the finish at 30 are fixed in the wording, so a rule
// changed in code needs its paragraph changed too.
std::vector<std::string> RulesText(bool isCallBreak) {
    std::vector<std::string> text = {
        "Four players, thirteen cards each. Spades are always trump: a spade beats any card of another suit. "
        "The highest spade, or else the highest card of the suit led, takes the trick.",
        "Leading: the first trick of a round may not be opened with a spade unless you hold nothing else; "
        "after that you may lead any card.",
    };
    if (isCallBreak) {
        text.push_back(
            "Following: play the suit led if you can, higher than every card in the trick when you are able "
            "(once someone has trumped, any card of the suit led will do). If you cannot, play a spade, higher "
            "than the spades in the trick when you can; if no spade of yours beats them, play any card. "
            "When spades are led, play a higher spade if you have one.");
        text.push_back(
            "Calls and scoring: after the deal every player calls the tricks they mean to take. Take at least "
            "your call and you score it, plus 0.1 for each extra trick; take fewer and you lose it. "
            "Five rounds: the highest total wins.");
    } else {
        text.push_back(
            "Following: play the suit led if you can; any card of it will do, you never have to beat it. If you "
            "cannot, you must play a spade when you have one, higher than the spades in the trick if you can. "
            "When spades are led, play a higher spade if you have one, else any spade.");
        text.push_back(
            "Calls and scoring: the first round has no calls and scores one point per trick. From the second "
            "round on every player calls after the deal; take at least your call and you score it, take fewer "
            "and you lose it. The match ends after the round in which someone reaches 30.");
    }
    return text;
}

// With spades trump, heart 9, spade 3, heart 14, spade 5 gives position 3: the first trump shuts
// out the led suit, and a discard of another suit cannot win. The result is a position in the
// trick, not the seat that PlayOrder expects as winner.
int TrickWinner(std::span<const Card> trick, Suit trump) {
    const Suit led = trick[0].suit;
    int winner = 0;
    int bestTrump = -1;
    int bestLed = -1;
    for (size_t p = 0; p < trick.size(); ++p) {
        const Card& card = trick[p];
        if (card.suit == trump) {
            if (card.value > bestTrump) winner = static_cast<int>(p), bestTrump = card.value;
        } else if (card.suit == led && bestTrump == -1 && card.value > bestLed) {
            winner = static_cast<int>(p), bestLed = card.value;
        }
    }
    return winner;
}

// Seats run downwards, wrapping from 0 to 3. Row d ends with seat d, so the dealer plays last in
// the first trick. A winner leads instead, so its seat moves from the end of its row to the front:
// winner 2 turns {1, 0, 3, 2} into {2, 1, 0, 3}.
std::array<int, 4> PlayOrder(int dealer, int winner) {
    static const std::array<std::array<int, 4>, 4> orders{{{3, 2, 1, 0}, {0, 3, 2, 1}, {1, 0, 3, 2}, {2, 1, 0, 3}}};
    if (winner == -1) return orders[static_cast<size_t>(dealer)];
    const auto& row = orders[static_cast<size_t>(winner)];
    return {row[3], row[0], row[1], row[2]};
}

float OverTrickFraction(int over) {
    // The numeral "0." followed by the digits of over, as the nearest float: the
    // quotient is exact to double precision, so rounding it once more to float
    // gives the float nearest to the decimal.
    if (over <= 0) return 0;
    double scale = 1;
    // One factor of ten per digit: 3 is divided by 10, 12 by 100.
    for (int rest = over; rest > 0; rest /= 10) scale *= 10;
    return static_cast<float>(static_cast<double>(over) / scale);
}

// Call Bridge's first round is settled before call is read, as no call belongs to it. With a call
// of 4, six tricks score 4.2 in Call Break and 4 in Call Bridge, while three tricks score -4 in
// both.
RoundScore ScoreRound(int tricks, int call, bool isCallBreak, int roundCount) {
    RoundScore result;
    if (!isCallBreak && roundCount == 1) {
        result.kind = RoundScore::Kind::Tricks;
        result.score = static_cast<float>(tricks);
    } else if (tricks < call) {
        result.kind = RoundScore::Kind::Missed;
        result.score = static_cast<float>(-call);
    } else if (isCallBreak) {
        result.kind = RoundScore::Kind::CallBreakMade;
        result.fraction = OverTrickFraction(tricks - call);
        result.score = static_cast<float>(call) + result.fraction;
    } else {
        result.kind = RoundScore::Kind::CallBridgeMade;
        result.score = static_cast<float>(call);
    }
    return result;
}

// Aces, kings and the spade queen count as sure tricks; the remaining spades then add tricks
// according to how short the side suits are. Spades are taken as trump whatever the table uses.
int CallEstimate(std::span<const Card> hand) {
    std::array<int, 4> length{};
    int sure = 0;
    int spadeSure = 0;
    for (const Card& card : hand) {
        if (card.suit == Suit::None) continue;
        ++length[static_cast<size_t>(SuitIndex(card.suit))];
        const int v = card.value;
        if (!(v == 14 || v == 13 || (v == 12 && card.suit == Suit::Spade))) continue;
        ++sure;
        if (card.suit == Suit::Spade) ++spadeSure;
    }
    const int low = length[static_cast<size_t>(SuitIndex(Suit::Spade))] - spadeSure;
    if (low >= 1) {
        // Each side suit adds what it lacks of three cards: a void 3, a singleton 2, a doubleton
        // 1. Thirteen spades give 3 sure, 10 low and a shortness of 9, hence 12.
        int shortness = 0;
        for (Suit side : {Suit::Heart, Suit::Diamond, Suit::Club}) {
            const int len = length[static_cast<size_t>(SuitIndex(side))];
            if (len < 3) shortness += 3 - len;
        }
        if (low < shortness)
            sure += low - 1;
        else
            sure += spadeSure == 0 ? shortness - 1 : shortness;
    }
    // A single low spade with no short suit and no sure card brings the sum to -1, so the floor of
    // 1 is needed.
    return sure < 1 ? 1 : sure;
}

}  // namespace Rules
