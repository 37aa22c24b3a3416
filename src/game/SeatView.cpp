/*
 * Reduces the full table to what one seat can know and answers questions about its turn with
 * 52-bit card sets. The legal-play rule is an ordered series of candidate sets, read in two
 * directions: LegalMask finds what a hand may play, and ShownAbsent infers from a played card what
 * its owner lacks. SeatView::Of replays the round through the second to narrow mayHold. The later
 * queries rely on plays being in order, four to a trick, so a play's index alone gives its trick.
 */
#include "game/SeatView.h"

namespace Cards {

// Cards without a suit are skipped, since ids exist only for the four suits.
CardMask MaskOf(std::span<const Card> cards) {
    CardMask mask = 0;
    for (const Card& card : cards)
        if (card.suit != Suit::None) mask |= Bit(Id(card));
    return mask;
}

std::vector<Card> ListOf(CardMask mask) {
    std::vector<Card> cards;
    cards.reserve(static_cast<size_t>(Count(mask)));
    // The step mask &= mask - 1 clears the lowest set bit, so the cards come out in ascending id,
    // which is hand order.
    for (; mask; mask &= mask - 1) cards.push_back(FromId(Lowest(mask)));
    return cards;
}

}  // namespace Cards

namespace {

// The candidate lists of the legal-play rule, in order; the first one the hand
// meets is what it may play. The last list is always every card.
int Candidates(std::span<const int> trick, bool isCallBreak, int trump, bool openingLead, CardMask (&out)[4]) {
    using namespace Cards;
    if (trick.empty()) {
        // The comma expression stores the full set and returns 1, the number of lists.
        if (!openingLead) return out[0] = kAll, 1;
        out[0] = kAll & ~SuitMask(trump);
        out[1] = kAll;
        return 2;
    }
    const int lead = SuitOf(trick[0]);
    bool hasTrump = false;
    int highestTrump = 0;
    int highestAny = 0;
    for (int id : trick) {
        const int value = FromId(id).value;
        if (value > highestAny) highestAny = value;
        if (SuitOf(id) != trump) continue;
        hasTrump = true;
        if (value > highestTrump) highestTrump = value;
    }
    // At most three lists precede the closing kAll, which just fills the four slots; a further
    // step in the rule needs larger arrays here and in both callers.
    int n = 0;
    if (lead == trump) {
        // Both variants: over-trump when possible, else any trump.
        out[n++] = Above(trump, highestTrump);
        out[n++] = SuitMask(trump);
    } else if (isCallBreak) {
        if (hasTrump) {
            out[n++] = SuitMask(lead);
            out[n++] = Above(trump, highestTrump);
        } else {
            out[n++] = Above(lead, highestAny);
            out[n++] = SuitMask(lead);
            out[n++] = SuitMask(trump);
        }
    } else {
        out[n++] = SuitMask(lead);
        if (hasTrump) out[n++] = Above(trump, highestTrump);
        out[n++] = SuitMask(trump);
    }
    out[n++] = kAll;
    return n;
}

}  // namespace

// Gives 0 only for an empty hand, since the last list holds every card.
CardMask LegalMask(CardMask hand, std::span<const int> trick, bool isCallBreak, int trumpSuit, bool openingLead) {
    CardMask lists[4];
    const int n = Candidates(trick, isCallBreak, trumpSuit, openingLead, lists);
    for (int i = 0; i < n; ++i)
        if (hand & lists[i]) return hand & lists[i];
    return 0;
}

// A legal card first found in list i proves the hand held nothing from the lists before it. In
// Call Break with spades trump, a spade 4 on a led heart 9 falls in the third list, so the seat
// has no hearts; a heart 5 rules out only hearts above 9. The inference holds only for plays that
// kept the rule.
CardMask ShownAbsent(std::span<const int> trick, int card, bool isCallBreak, int trumpSuit, bool openingLead) {
    CardMask lists[4];
    const int n = Candidates(trick, isCallBreak, trumpSuit, openingLead, lists);
    CardMask absent = 0;
    for (int i = 0; i < n && !(lists[i] & Cards::Bit(card)); ++i) absent |= lists[i];
    return absent;
}

SeatView SeatView::Of(const TableState& table, int seat) {
    SeatView view;
    view.seat = static_cast<int8_t>(seat);
    view.isCallBreak = table.isCallBreak;
    view.roundCount = static_cast<int8_t>(table.roundCount);
    view.fullHandSize = static_cast<int8_t>(table.fullHandSize);
    view.trumpSuit = static_cast<int8_t>(table.trumpSuit);
    view.firstLeader = static_cast<int8_t>(table.firstLeader);
    view.hand = table.hands[static_cast<size_t>(seat)];
    for (size_t s = 0; s < 4; ++s) view.calls[s] = static_cast<int8_t>(table.calls[s]);
    CardMask seen = view.hand;
    for (const Play& play : table.plays) {
        if (view.playCount >= view.plays.size()) break;
        view.plays[view.playCount++] = play;
        seen |= Cards::Bit(play.card);
        view.played |= Cards::Bit(play.card);
    }
    for (size_t s = 0; s < 4; ++s) view.mayHold[s] = static_cast<int>(s) == seat ? 0 : Cards::kAll & ~seen;
    // What each play showed, trick by trick; and who took each finished trick.
    for (int start = 0; start < view.playCount; start += 4) {
        int trick[4];
        const int size = std::min(4, view.playCount - start);
        for (int p = 0; p < size; ++p) {
            const Play& play = view.plays[static_cast<size_t>(start + p)];
            const bool opening = start == 0 && p == 0;
            const CardMask absent =
                ShownAbsent(std::span<const int>(trick, static_cast<size_t>(p)), play.card, view.isCallBreak,
                            view.trumpSuit, opening);
            // Hands only shrink during a round, so a card once shown absent stays absent and the
            // mask need only be narrowed.
            if (play.seat != seat) view.mayHold[play.seat] &= ~absent;
            // Stored after the inference, which must see only the cards that lay there before this
            // play.
            trick[p] = play.card;
        }
        if (size == 4) {
            Card cards[4];
            for (int p = 0; p < 4; ++p) cards[p] = Cards::FromId(trick[p]);
            // The winner is a position within this trick, so the seat is looked up through the
            // play at start + w.
            const int w = Rules::TrickWinner(cards, static_cast<Suit>(view.trumpSuit));
            ++view.tricksTaken[view.plays[static_cast<size_t>(start + w)].seat];
        }
    }
    return view;
}

CardMask SeatView::Unseen() const { return Cards::kAll & ~(hand | played); }

// Another seat's hand is hidden, so its size comes from its plays: 13 dealt less 5 played leaves
// 8.
int SeatView::CardsLeft(int s) const {
    if (s == seat) return Cards::Count(hand);
    int played = 0;
    for (int i = 0; i < playCount; ++i) played += plays[static_cast<size_t>(i)].seat == s;
    return fullHandSize - played;
}

// Between tricks the winner of the last one leads: at playCount 8 nothing lies on the table, so
// plays 4 to 7 are judged.
int SeatView::Leader() const {
    const int trick = CurrentTrick();
    if (TrickSize() > 0) return plays[static_cast<size_t>(trick * 4)].seat;
    if (trick == 0) return firstLeader;
    Card cards[4];
    for (int p = 0; p < 4; ++p) cards[p] = Cards::FromId(plays[static_cast<size_t>((trick - 1) * 4 + p)].card);
    const int w = Rules::TrickWinner(cards, static_cast<Suit>(trumpSuit));
    return plays[static_cast<size_t>((trick - 1) * 4 + w)].seat;
}

std::array<uint16_t, 4> SeatView::PlayedRanks() const {
    // Every card played, less those of the trick in progress.
    CardMask finished = played;
    // At playCount 6 this takes out plays 4 and 5.
    for (int i = CurrentTrick() * 4; i < playCount; ++i) finished &= ~Cards::Bit(plays[static_cast<size_t>(i)].card);
    return RanksOf(finished);
}

// Slots of trick past trickSize stay 0, which is also the id of the heart 2, so trickSize must
// bound every read.
TurnGlance SeatView::Glance() const {
    TurnGlance glance;
    glance.seat = seat;
    glance.trumpSuit = trumpSuit;
    glance.trickSize = static_cast<int8_t>(TrickSize());
    glance.hand = hand;
    glance.legal = Legal();
    for (int p = 0; p < glance.trickSize; ++p)
        glance.trick[static_cast<size_t>(p)] = plays[static_cast<size_t>(CurrentTrick() * 4 + p)].card;
    glance.playedRanks = PlayedRanks();
    return glance;
}

CardMask SeatView::Legal() const {
    int trick[4];
    const int size = TrickSize();
    for (int p = 0; p < size; ++p) trick[p] = plays[static_cast<size_t>(CurrentTrick() * 4 + p)].card;
    // Both tests must hold for the ban on opening with a trump to apply.
    const bool opening = playCount == 0 && Cards::Count(hand) == fullHandSize;
    return LegalMask(hand, std::span<const int>(trick, static_cast<size_t>(size)), isCallBreak, trumpSuit, opening);
}
