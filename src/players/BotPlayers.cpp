#include "players/BotPlayers.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "players/CardChoice.h"

namespace {

using namespace Cards;

// Per card id, worked out once for the playouts' inner loop: its suit, its rank
// value and the cards of its suit ranked above it.
constexpr auto kSuitOfId = [] {
    std::array<uint8_t, 52> suits{};
    for (int id = 0; id < 52; ++id) suits[static_cast<size_t>(id)] = static_cast<uint8_t>(id / 13);
    return suits;
}();
constexpr auto kValueOfId = [] {
    std::array<uint8_t, 52> values{};
    for (int id = 0; id < 52; ++id) values[static_cast<size_t>(id)] = static_cast<uint8_t>(id % 13 + 2);
    return values;
}();
constexpr auto kAboveId = [] {
    std::array<CardMask, 52> above{};
    for (int id = 0; id < 52; ++id) above[static_cast<size_t>(id)] = SuitMask(id / 13) & (~CardMask{0} << (id + 1));
    return above;
}();

int ValueOfId(int id) { return kValueOfId[static_cast<size_t>(id)]; }
int SuitOfId(int id) { return kSuitOfId[static_cast<size_t>(id)]; }

// The n-th (0-based) card of a mask, in id order.
int NthCard(CardMask mask, int n) {
    for (int i = 0; i < n; ++i) mask &= mask - 1;
    return Lowest(mask);
}

// The cards of id's suit ranked above it.
CardMask AboveCard(int id) { return kAboveId[static_cast<size_t>(id)]; }

// The lowest-ranked card of the mask, the lower suit among equal ranks; trumps
// only when nothing else is in the mask.
int LowestValue(CardMask mask, int trump) {
    const CardMask plain = mask & ~SuitMask(trump);
    if (plain) mask = plain;
    if (!mask) return -1;
    const CardMask ranks = (mask | mask >> 13 | mask >> 26 | mask >> 39) & 0x1FFF;
    // The cards of that rank in every suit: the lowest id is the lowest suit's.
    constexpr CardMask kTwos = Bit(0) | Bit(13) | Bit(26) | Bit(39);
    return Lowest(mask & (kTwos << Lowest(ranks)));
}

// A round played on to its end with every hand known (one sample of the unseen cards).
// The trick's state (winner, trumps, highest rank) is kept as cards land, so each
// play reads it instead of walking the trick.
struct Playout {
    std::array<CardMask, 4> hands{};
    std::array<int, 4> tricks{};
    int trick[4] = {0, 0, 0, 0};
    int trickSize = 0;
    int leader = 0;
    bool opening = false;
    bool isCallBreak = true;
    int trump = 3;
    CardMask trumps = SuitMask(3);
    // Every card still held.
    CardMask held = 0;
    // Of the trick so far: the winning position, whether a trump is in it, the
    // highest trump's and the highest card's rank (0 when none).
    int winner = 0;
    bool trumped = false;
    int highestTrump = 0;
    int highestAny = 0;

    static int SeatAt(int leader, int p) { return (leader - p) & 3; }

    void Land(int card) {
        const int p = trickSize;
        trick[p] = card;
        const int value = ValueOfId(card);
        if (p == 0) {
            winner = 0;
            trumped = false;
            highestTrump = 0;
            highestAny = 0;
        } else {
            const int a = trick[winner];
            if (SuitOfId(card) == SuitOfId(a) ? card > a : SuitOfId(card) == trump) winner = p;
        }
        if (value > highestAny) highestAny = value;
        if (SuitOfId(card) == trump) {
            trumped = true;
            if (value > highestTrump) highestTrump = value;
        }
        ++trickSize;
    }

    void Play(int seat, int card) {
        hands[static_cast<size_t>(seat)] &= ~Bit(card);
        held &= ~Bit(card);
        Land(card);
        opening = false;
        if (trickSize < 4) return;
        const int taker = SeatAt(leader, winner);
        ++tricks[static_cast<size_t>(taker)];
        leader = taker;
        trickSize = 0;
    }

    // The legal subset of hand (see LegalMask), from the trick's kept state.
    CardMask Legal(CardMask hand) const {
        if (trickSize == 0) {
            if (!opening) return hand;
            const CardMask plain = hand & ~trumps;
            return plain ? plain : hand;
        }
        const int lead = SuitOfId(trick[0]);
        CardMask m;
        if (lead == trump) {
            if ((m = hand & Above(trump, highestTrump))) return m;
            if ((m = hand & trumps)) return m;
            return hand;
        }
        if (isCallBreak) {
            if (trumped) {
                if ((m = hand & SuitMask(lead))) return m;
                if ((m = hand & Above(trump, highestTrump))) return m;
                return hand;
            }
            if ((m = hand & Above(lead, highestAny))) return m;
            if ((m = hand & SuitMask(lead))) return m;
            if ((m = hand & trumps)) return m;
            return hand;
        }
        if ((m = hand & SuitMask(lead))) return m;
        if (trumped && (m = hand & Above(trump, highestTrump))) return m;
        if ((m = hand & trumps)) return m;
        return hand;
    }

    // Can seat o, playing later in this trick, beat card x (led suit lead)?
    bool CanBeat(int o, int x, int lead) const {
        const CardMask h = hands[static_cast<size_t>(o)];
        if (SuitOfId(x) == trump) return (h & AboveCard(x)) && (lead == trump || !(h & SuitMask(lead)));
        return (h & AboveCard(x)) || (!(h & SuitMask(lead)) && (h & trumps));
    }

    // The suits (bit per suit) that some other seat holding trumps is void in.
    int RuffableSuits(int seat) const {
        int suits = 0;
        for (int o = 0; o < 4; ++o) {
            const CardMask h = hands[static_cast<size_t>(o)];
            if (o == seat || !(h & trumps)) continue;
            for (int suit = 0; suit < 4; ++suit)
                if (!(h & SuitMask(suit))) suits |= 1 << suit;
        }
        return suits;
    }

    int Lead(int seat, CardMask legal) const {
        const CardMask others = held & ~hands[static_cast<size_t>(seat)];
        int ruffable = -1;  // worked out when first needed
        for (int suit = 0; suit < 4; ++suit) {
            if (suit == trump) continue;
            const CardMask mine = legal & SuitMask(suit);
            if (!mine) continue;
            const int top = Highest(mine);
            if (others & AboveCard(top)) continue;
            if (ruffable < 0) ruffable = RuffableSuits(seat);
            if (!(ruffable & (1 << suit))) return top;
        }
        const CardMask myTrumps = legal & trumps;
        if (myTrumps && (others & trumps) && !(others & AboveCard(Highest(myTrumps)))) return Highest(myTrumps);
        return LowestValue(legal, trump);
    }

    int Follow(CardMask legal) const {
        const int w = trick[winner];
        const int lead = SuitOfId(trick[0]);
        const CardMask winners = SuitOfId(w) == trump ? legal & AboveCard(w) : legal & (AboveCard(w) | trumps);
        if (!winners) return LowestValue(legal, trump);
        const CardMask ordered[2] = {winners & ~trumps, winners & trumps};
        if (trickSize == 3) return Lowest(ordered[0] ? ordered[0] : ordered[1]);
        for (CardMask group : ordered) {
            for (CardMask m = group; m; m &= m - 1) {
                const int x = Lowest(m);
                bool safe = true;
                for (int p = trickSize + 1; p < 4 && safe; ++p) safe = !CanBeat(SeatAt(leader, p), x, lead);
                if (safe) return x;
            }
        }
        return LowestValue(legal, trump);
    }

    void Run() {
        for (;;) {
            const int seat = SeatAt(leader, trickSize);
            const CardMask hand = hands[static_cast<size_t>(seat)];
            if (!hand) return;
            if ((hand & (hand - 1)) == 0) {
                Play(seat, Lowest(hand));
                continue;
            }
            const CardMask legal = Legal(hand);
            const int card = (legal & (legal - 1)) == 0 ? Lowest(legal)
                             : trickSize == 0           ? Lead(seat, legal)
                                                        : Follow(legal);
            Play(seat, card);
        }
    }
};

// The view's round as a playout, the hands not yet dealt (see Dealt).
Playout StartFrom(const SeatView& view) {
    Playout p;
    p.isCallBreak = view.isCallBreak;
    p.trump = view.trumpSuit;
    p.trumps = SuitMask(p.trump);
    for (size_t s = 0; s < 4; ++s) p.tricks[s] = view.tricksTaken[s];
    p.leader = view.Leader();
    const int size = view.TrickSize();
    for (int i = 0; i < size; ++i) p.Land(view.plays[static_cast<size_t>(view.CurrentTrick() * 4 + i)].card);
    p.opening = view.playCount == 0;
    return p;
}

// start with the hands of one sampled deal.
Playout Dealt(const Playout& start, const std::array<CardMask, 4>& hands) {
    Playout p = start;
    p.hands = hands;
    for (CardMask hand : hands) p.held |= hand;
    return p;
}

// Each seat's round score for 0..13 tricks at the view's calls.
struct RoundScores {
    std::array<std::array<float, 14>, 4> score{};

    explicit RoundScores(const SeatView& view) {
        for (size_t s = 0; s < 4; ++s)
            for (int t = 0; t <= 13; ++t)
                score[s][static_cast<size_t>(t)] =
                    Rules::ScoreRound(t, view.calls[s], view.isCallBreak, view.roundCount).score;
    }

    float Value(int seat, const std::array<int, 4>& tricks, float opponentWeight) const {
        float own = 0;
        float others = 0;
        for (size_t s = 0; s < 4; ++s) {
            const float points = score[s][static_cast<size_t>(std::clamp(tricks[s], 0, 13))];
            (static_cast<int>(s) == seat ? own : others) += points;
        }
        return own - opponentWeight * others / 3.0f;
    }
};

// The legal cards that can play differently: of a run of cards with nothing unseen
// between them, only the lowest.
std::vector<int> DistinctCandidates(const SeatView& view, CardMask legal) {
    const CardMask unseen = view.Unseen();
    std::vector<int> out;
    int previous = -1;
    for (CardMask m = legal; m; m &= m - 1) {
        const int id = Lowest(m);
        if (previous >= 0 && SuitOf(previous) == SuitOf(id)) {
            const CardMask between = (Bit(id) - 1) & ~((Bit(previous) << 1) - 1);
            if (!(between & unseen)) {
                previous = id;
                continue;
            }
        }
        out.push_back(id);
        previous = id;
    }
    return out;
}

// SampleDeal for one view, many times: what the view fixes (the unseen cards, the
// seats that may hold each, the room left in each hand) is read once.
class DealSampler {
public:
    explicit DealSampler(const SeatView& view) : seat_(view.seat) {
        base_[static_cast<size_t>(seat_)] = view.hand;
        std::array<int, 4> played{};
        for (int i = 0; i < view.playCount; ++i) ++played[view.plays[static_cast<size_t>(i)].seat];
        for (int s = 0; s < 4; ++s) {
            if (s == seat_) continue;
            room_[static_cast<size_t>(s)] = view.fullHandSize - played[static_cast<size_t>(s)];
            left_ += room_[static_cast<size_t>(s)];
            mayHold_[static_cast<size_t>(s)] = view.mayHold[static_cast<size_t>(s)];
        }
        left_ += Count(view.hand);
        for (CardMask m = view.Unseen(); m; m &= m - 1) {
            const int id = Lowest(m);
            uint8_t seats = 0;
            int holders = 0;
            for (int s = 0; s < 4; ++s) {
                if (!(view.mayHold[static_cast<size_t>(s)] & Bit(id))) continue;
                ++holders;
                if (s != seat_) seats |= static_cast<uint8_t>(1u << s);
            }
            holders_[static_cast<size_t>(id)] = static_cast<uint8_t>(holders);
            seats_[static_cast<size_t>(id)] = seats;
            if (n_ > 0 && holders != holders_[static_cast<size_t>(cards_[0])]) sameHolders_ = false;
            cards_[static_cast<size_t>(n_++)] = static_cast<uint8_t>(id);
        }
    }

    // Cards every seat holds now (this seat's and the others' still to play).
    int CardsLeft() const { return left_; }

    // One deal (see SampleDeal); the same draws from rng as SampleDeal's.
    bool Draw(Rng& rng, std::array<CardMask, 4>& hands) const {
        hands = base_;
        std::array<int, 4> room = room_;
        // Cards in a random order, the most constrained first.
        std::array<uint8_t, 52> cards = cards_;
        const int n = n_;
        for (int i = n - 1; i > 0; --i) std::swap(cards[static_cast<size_t>(i)], cards[static_cast<size_t>(rng.Range(0, i + 1))]);
        if (!sameHolders_) {
            // A stable sort by the number of seats that may hold each card (0 to 4).
            std::array<uint8_t, 52> sorted;
            int starts[6] = {0, 0, 0, 0, 0, 0};
            for (int i = 0; i < n; ++i) ++starts[holders_[cards[static_cast<size_t>(i)]] + 1];
            for (int h = 1; h < 6; ++h) starts[h] += starts[h - 1];
            for (int i = 0; i < n; ++i) {
                const uint8_t id = cards[static_cast<size_t>(i)];
                sorted[static_cast<size_t>(starts[holders_[id]]++)] = id;
            }
            cards = sorted;
        }
        for (int i = 0; i < n; ++i) {
            const int id = cards[static_cast<size_t>(i)];
            const unsigned seats = seats_[static_cast<size_t>(id)];
            int total = 0;
            for (unsigned m = seats; m; m &= m - 1) total += room[static_cast<size_t>(std::countr_zero(m))];
            if (total > 0) {
                int pick = rng.Range(0, total);
                for (unsigned m = seats; m; m &= m - 1) {
                    const auto s = static_cast<size_t>(std::countr_zero(m));
                    pick -= room[s];
                    if (pick < 0) {
                        hands[s] |= Bit(id);
                        --room[s];
                        break;
                    }
                }
                continue;
            }
            if (!Reroute(id, hands, room)) return false;
        }
        return true;
    }

private:
    // Every seat that may hold id is full: moves a card along a chain of seats to one
    // with room, and gives id to the chain's first seat. False when no chain exists.
    bool Reroute(int id, std::array<CardMask, 4>& hands, std::array<int, 4>& room) const {
        int from[4] = {-1, -1, -1, -1};
        int queue[4];
        int head = 0, tail = 0;
        for (int s = 0; s < 4; ++s)
            if (s != seat_ && (mayHold_[static_cast<size_t>(s)] & Bit(id))) from[s] = 4, queue[tail++] = s;
        int end = -1;
        while (head < tail && end < 0) {
            const int a = queue[head++];
            for (int b = 0; b < 4 && end < 0; ++b) {
                if (b == seat_ || from[b] != -1) continue;
                if (!(hands[static_cast<size_t>(a)] & mayHold_[static_cast<size_t>(b)])) continue;
                from[b] = a;
                queue[tail++] = b;
                if (room[static_cast<size_t>(b)] > 0) end = b;
            }
        }
        if (end < 0) return false;
        for (int b = end; from[b] != 4; b = from[b]) {
            const int a = from[b];
            const int moved = Lowest(hands[static_cast<size_t>(a)] & mayHold_[static_cast<size_t>(b)]);
            hands[static_cast<size_t>(a)] &= ~Bit(moved);
            hands[static_cast<size_t>(b)] |= Bit(moved);
        }
        --room[static_cast<size_t>(end)];
        int first = end;
        while (from[first] != 4) first = from[first];
        hands[static_cast<size_t>(first)] |= Bit(id);
        return true;
    }

    int seat_ = 0;
    int n_ = 0;
    int left_ = 0;
    bool sameHolders_ = true;
    std::array<CardMask, 4> base_{};
    std::array<int, 4> room_{};
    // The other seats' mayHold (0 for this seat).
    std::array<CardMask, 4> mayHold_{};
    // The unseen cards in id order; per card id, how many seats may hold it and which other seats.
    std::array<uint8_t, 52> cards_{};
    std::array<uint8_t, 52> holders_{};
    std::array<uint8_t, 52> seats_{};
};

}  // namespace

bool SampleDeal(const SeatView& view, Rng& rng, std::array<CardMask, 4>& hands) {
    return DealSampler(view).Draw(rng, hands);
}

int NormalCardOf(const TurnGlance& glance) {
    // The hand in hand order, the trick and the legal positions on the stack: this runs
    // for every computer card, so it allocates nothing and walks the hand once.
    static constexpr auto kCardOf = [] {
        std::array<Card, 52> cards{};
        for (int id = 0; id < 52; ++id) cards[static_cast<size_t>(id)] = FromId(id);
        return cards;
    }();
    std::array<Card, 13> hand{};
    std::array<int, 13> ids{};
    std::array<int, 13> legal{};
    size_t size = 0;
    size_t legalCount = 0;
    for (CardMask rest = glance.hand; rest && size < hand.size(); rest &= rest - 1) {
        const int id = Lowest(rest);
        if (glance.legal & Bit(id)) legal[legalCount++] = static_cast<int>(size);
        ids[size] = id;
        hand[size++] = kCardOf[static_cast<size_t>(id)];
    }
    std::array<Card, 4> trick{};
    const auto trickSize = static_cast<size_t>(glance.trickSize);
    for (size_t i = 0; i < trickSize; ++i) trick[i] = kCardOf[glance.trick[i]];
    NormalTurn turn;
    turn.hand = std::span<const Card>(hand.data(), size);
    turn.legal = std::span<const int>(legal.data(), legalCount);
    turn.trick = std::span<const Card>(trick.data(), trickSize);
    turn.played = glance.playedRanks;
    turn.trump = static_cast<Suit>(glance.trumpSuit);
    const int position = NormalCardChoice(turn);
    return position < 0 ? -1 : ids[static_cast<size_t>(position)];
}

int NormalCardOf(const SeatView& view) { return NormalCardOf(view.Glance()); }

int NormalCallOf(CardMask hand) {
    std::array<Card, 13> cards{};
    size_t size = 0;
    for (; hand && size < cards.size(); hand &= hand - 1) cards[size++] = FromId(Lowest(hand));
    return NormalCall(std::span<const Card>(cards.data(), size));
}

int NormalCallOf(const SeatView& view) { return NormalCallOf(view.hand); }

int EasyCardOf(const SeatView& view, Rng& rng) {
    if (rng.Value() >= kEasyPlainShare) return NormalCardOf(view);
    const CardMask legal = view.Legal();
    if (!legal) return -1;
    return NthCard(legal, rng.Range(0, Count(legal)));
}

int EasyCallOf(const SeatView& view, Rng&) { return NormalCallOf(view); }

int HardCardOf(const SeatView& view, Rng& rng, const HardSettings& settings) {
    const CardMask legal = view.Legal();
    if (!legal) return -1;
    const std::vector<int> candidates = DistinctCandidates(view, legal);
    if (candidates.size() == 1) return candidates[0];
    const DealSampler sampler(view);
    const int work = static_cast<int>(candidates.size()) * std::max(1, sampler.CardsLeft());
    const int samples = std::clamp(settings.cardWork / work, settings.minCardSamples, settings.maxCardSamples);
    std::vector<double> total(candidates.size(), 0.0);
    const RoundScores scores(view);
    const Playout round = StartFrom(view);
    std::array<CardMask, 4> hands{};
    for (int k = 0; k < samples; ++k) {
        if (!sampler.Draw(rng, hands)) break;
        const Playout start = Dealt(round, hands);
        for (size_t c = 0; c < candidates.size(); ++c) {
            Playout p = start;
            p.Play(view.seat, candidates[c]);
            p.Run();
            total[c] += scores.Value(view.seat, p.tricks, settings.opponentWeight);
        }
    }
    size_t best = 0;
    for (size_t c = 1; c < candidates.size(); ++c)
        if (total[c] > total[best]) best = c;
    return candidates[best];
}

int HardCallOf(const SeatView& view, Rng& rng, const HardSettings& settings) {
    std::array<int, 14> histogram{};
    std::array<CardMask, 4> hands{};
    int samples = 0;
    const DealSampler sampler(view);
    const Playout round = StartFrom(view);
    for (int k = 0; k < settings.callSamples; ++k) {
        if (!sampler.Draw(rng, hands)) break;
        Playout p = Dealt(round, hands);
        p.Run();
        ++histogram[static_cast<size_t>(std::clamp(p.tricks[static_cast<size_t>(view.seat)], 0, 13))];
        ++samples;
    }
    if (samples == 0) return NormalCallOf(view);
    int best = 1;
    double bestValue = -1e9;
    for (int call = 1; call <= 12; ++call) {
        double value = 0;
        for (int t = 0; t <= 13; ++t)
            value += histogram[static_cast<size_t>(t)] * Rules::ScoreRound(t, call, view.isCallBreak, view.roundCount).score;
        if (value > bestValue) best = call, bestValue = value;
    }
    return best;
}

int ChooseCard(BotLevel level, const SeatView& view, uint64_t seed) {
    Rng rng(seed);
    switch (level) {
        case BotLevel::Easy: return EasyCardOf(view, rng);
        case BotLevel::Hard: return HardCardOf(view, rng);
        case BotLevel::Normal: break;
    }
    return NormalCardOf(view);
}

int ChooseCall(BotLevel level, const SeatView& view, uint64_t seed) {
    Rng rng(seed);
    switch (level) {
        case BotLevel::Easy: return EasyCallOf(view, rng);
        case BotLevel::Hard: return HardCallOf(view, rng);
        case BotLevel::Normal: break;
    }
    return NormalCallOf(view);
}
