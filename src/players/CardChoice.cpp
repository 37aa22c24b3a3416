/*
 * Picks the computer player's card by fixed rules, with no randomness and no look-ahead. Choose
 * settles empty and forced turns, then splits on whether the legal cards share one suit:
 * SingleSuit weighs aces and masters and passes the fourth seat of a spade-free trick to LastSeat,
 * while Mixed decides between trumps and other suits. Results are positions in the hand, not card
 * ids. The searches depend on the hand being grouped by suit and ascending within it; the optional
 * log changes no result.
 */
#include "players/CardChoice.h"

#include <algorithm>
#include <bit>

namespace {

const char* BoolText(bool value) { return value ? "True" : "False"; }

// The lines follow SuitIndex order, so the two must change together; an index outside 0 to 3 takes
// the last line.
const char* SuitLine(Suit type) {
    static const char* lines[] = {"Heart == spade", "Club == spade", "Diamond == spade", "Spade == spade",
                                  "None == spade"};
    const int suit = SuitIndex(type);
    return lines[suit >= 0 && suit <= 3 ? suit : 4];
}

std::string CardText(const Card& card) {
    return std::string("CallBreakCard(") + SuitName(card.suit) + " " + std::to_string(card.value) + ")";
}

// Holds the turn by reference and the log by pointer, so a Choice must not outlive either;
// NormalCardChoice keeps one only for a single call.
class Choice {
public:
    Choice(const NormalTurn& turn, std::vector<std::string>* log) : t(turn), log(log) {}

    int Choose(const std::string& seatName) {
        if (t.hand.empty() || t.legal.empty()) return -1;
        // A forced card returns before the first log line, so its log stays empty.
        if (t.legal.size() == 1) return t.legal[0];
        if (log) Note(seatName + ": Check if its the same suit play");
        // Legal positions run in hand order and the hand is grouped by suit, so equal suits at
        // both ends mean one suit throughout.
        const bool singleSuit = Legal(0).suit == Legal(t.legal.size() - 1).suit;
        return singleSuit ? SingleSuit() : Mixed();
    }

private:
    const NormalTurn& t;
    std::vector<std::string>* log;

    // The log's lines are made only when a log is kept: a choice without one allocates nothing.
    void Note(const char* line) {
        if (log) log->emplace_back(line);
    }
    // Callers that build a string test log first, because the argument is built before this check
    // runs.
    void Note(std::string line) {
        if (log) log->push_back(std::move(line));
    }
    const Card& Legal(size_t i) const { return t.hand[static_cast<size_t>(t.legal[i])]; }

    // True when all higher ranks of the suit fell in finished tricks. For a 12, bits 13 and 14
    // must be set: the shift by 13 leaves binary 11, whose count 2 equals 14 - 12. An ace passes
    // with nothing played. Higher cards in this hand or the current trick do not count as gone.
    bool IsMaster(const Card& card) const {
        const int v = card.value;
        const unsigned played = t.played[static_cast<size_t>(SuitIndex(card.suit))];
        return BitCount16(played >> (v + 1)) == 14 - v;
    }
    // The set bits of a 16-bit rank set (without a library call where the target
    // has no population-count instruction).
    static int BitCount16(unsigned x) {
        // Counts by pairs, then nibbles, then bytes, then adds the two bytes. The last mask keeps
        // five bits, enough for a count of 16.
        x = x - ((x >> 1) & 0x5555u);
        x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
        x = (x + (x >> 4)) & 0x0F0Fu;
        return static_cast<int>((x + (x >> 8)) & 0x1Fu);
    }

    int SingleSuit() {
        const Suit suit = Legal(0).suit;
        if (log) {
            Note("if its the same suit play");
            Note("Playable cards len = " + std::to_string(t.legal.size()));
        }
        bool tableHasSpade = false;
        for (const Card& card : t.trick) {
            if (log) Note(SuitLine(card.suit));
            if (card.suit == Suit::Spade) {
                tableHasSpade = true;
                break;
            }
        }
        if (!tableHasSpade && suit != Suit::Spade && t.trick.size() == 3) return LastSeat();

        int lowest = t.legal[0];
        int lowestValue = 15;
        int master = t.legal[0];
        int masterValue = -1;
        for (size_t i = 0; i < t.legal.size(); ++i) {
            const Card& card = Legal(i);
            const int v = card.value;
            // An ace ends the search only while no spade lies on the table; otherwise a spade ace
            // still wins below as the highest master.
            if (!tableHasSpade && v == 14) {
                Note("We have max val card for suit");
                return t.legal[i];
            }
            if (v < lowestValue) lowest = t.legal[i], lowestValue = v;
            if (IsMaster(card)) {
                if (v > masterValue) master = t.legal[i], masterValue = v;
                if (log) Note("All counters for " + CardText(card) + " has been played");
            }
        }
        if (tableHasSpade && suit != Suit::Spade) {
            Note("there is spade on the board play lowest card");
            return lowest;
        }
        if (masterValue == -1) {
            Note("We cant play any high card play any lowest card");
            return lowest;
        }
        return master;
    }

    // The fourth seat of an untrumped trick chooses from the whole hand.
    int LastSeat() {
        const Suit lead = t.trick[0].suit;
        int highest = -1;
        for (const Card& card : t.trick) highest = std::max(highest, card.value);
        // The suit ascends, so the first card above highest is the cheapest that beats it: against
        // 9, 5 and 11, a holding of 4, 12 and 14 gives the 12.
        int chosen = FirstPosition(lead, highest);
        if (log) Note("Can player beat " + std::to_string(highest) + "? " + BoolText(chosen >= 0));
        if (chosen < 0) {
            chosen = FirstPosition(lead, 0);
            if (log) Note(std::string("Can play target suit? ") + BoolText(chosen >= 0));
        }
        if (chosen < 0) {
            chosen = FirstPosition(Suit::Spade, 0);
            if (log) Note(std::string("Can play trump suit? ") + BoolText(chosen >= 0));
        }
        if (chosen < 0) {
            Note("Play any");
            // Suit::None matches any suit and ranks exceed 0, so this gives position 0. Choose has
            // ruled out an empty hand, which keeps the index below valid.
            chosen = FirstPosition(Suit::None, 0);
        }
        if (log) Note("Sending card = " + CardText(t.hand[static_cast<size_t>(chosen)]));
        return chosen;
    }

    // The first of Rules::SuitPositions(hand, suit, minVal), or -1 when it is empty.
    int FirstPosition(Suit suit, int minVal) const {
        // Skips to the start of the suit's run. The next loop stops where the run ends, so cards
        // of an ungrouped hand would be missed.
        size_t i = 0;
        while (i < t.hand.size() && suit != Suit::None && t.hand[i].suit != suit) ++i;
        for (; i < t.hand.size() && (suit == Suit::None || t.hand[i].suit == suit); ++i)
            if (t.hand[i].value > minVal) return static_cast<int>(i);
        return -1;
    }

    // The legal trump with the highest value (the later among equals), or -1.
    int HighestTrump() const {
        int found = -1;
        int best = -1;
        for (size_t i = 0; i < t.legal.size(); ++i) {
            const Card& card = Legal(i);
            if (card.suit != t.trump || card.value < best) continue;
            best = card.value;
            found = t.legal[i];
        }
        return found;
    }

    // The lowest legal card (the first among equals), skipping trumps when asked; -1 if none.
    int Lowest(bool ignoreTrump) const {
        int lowest = -1;
        int bound = 20;
        for (size_t i = 0; i < t.legal.size(); ++i) {
            const Card& card = Legal(i);
            if (ignoreTrump && card.suit == t.trump) continue;
            if (card.value < bound) lowest = t.legal[i], bound = card.value;
        }
        return lowest;
    }

    int Mixed() {
        if (t.trick.empty()) {
            const int trump = HighestTrump();
            if (trump >= 0 && t.hand[static_cast<size_t>(trump)].value == 14) return trump;
            // The highest non-trump (the later among equals), led when it is an ace.
            int best = -1;
            int bestValue = -1;
            for (size_t i = 0; i < t.legal.size(); ++i) {
                const Card& card = Legal(i);
                if (card.suit != t.trump && card.value >= bestValue) best = t.legal[i], bestValue = card.value;
            }
            if (bestValue == 14) return best;
            // Mixed runs only when at least two suits are legal, so a non-trump exists and this
            // cannot be -1.
            return Lowest(true);
        }
        if (HighestTrump() >= 0) return LowestTrumpAbove();
        return Lowest(false);
    }

    // The lowest legal trump above the trick's trumps, else the lowest legal trump.
    int LowestTrumpAbove() const {
        // Stays -1 when the trick holds no trump, so any trump then counts as above. With a 6 in
        // the trick and 4, 9 and 12 legal, overTrump is the 9 and lowestTrump the 4, and the 9 is
        // returned.
        int above = -1;
        for (const Card& card : t.trick)
            if (card.suit == t.trump) above = std::max(above, card.value);
        int overTrump = -1;
        int lowestTrump = -1;
        int overBound = 2000;
        int lowBound = 2000;
        for (size_t i = 0; i < t.legal.size(); ++i) {
            const Card& card = Legal(i);
            if (card.suit != t.trump) continue;
            const int v = card.value;
            if (v > above && v < overBound) overTrump = t.legal[i], overBound = v;
            if (v < lowBound) lowestTrump = t.legal[i], lowBound = v;
        }
        return overTrump >= 0 ? overTrump : lowestTrump;
    }
};

}  // namespace

int NormalCardChoice(const NormalTurn& turn, std::vector<std::string>* log, const std::string& seatName) {
    return Choice(turn, log).Choose(seatName);
}
