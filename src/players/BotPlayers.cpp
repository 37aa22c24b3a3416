#include "players/BotPlayers.h"

#include <algorithm>
#include <vector>

#include "players/CardChoice.h"

namespace {

using namespace Cards;

int ValueOfId(int id) { return id % 13 + 2; }

// The n-th (0-based) card of a mask, in id order.
int NthCard(CardMask mask, int n) {
    for (int i = 0; i < n; ++i) mask &= mask - 1;
    return Lowest(mask);
}

// The lowest-ranked card of the mask, the lower suit among equal ranks; trumps
// only when nothing else is in the mask.
int LowestValue(CardMask mask, int trump) {
    const CardMask plain = mask & ~SuitMask(trump);
    if (plain) mask = plain;
    int best = -1;
    int bestValue = 99;
    for (int suit = 0; suit < 4; ++suit) {
        const CardMask inSuit = mask & SuitMask(suit);
        if (!inSuit) continue;
        const int id = Lowest(inSuit);
        if (ValueOfId(id) < bestValue) best = id, bestValue = ValueOfId(id);
    }
    return best;
}

// A round played on to its end with every hand known (one sample of the unseen cards).
struct Playout {
    std::array<CardMask, 4> hands{};
    std::array<int, 4> tricks{};
    int trick[4] = {0, 0, 0, 0};
    int trickSize = 0;
    int leader = 0;
    bool opening = false;
    bool isCallBreak = true;
    int trump = 3;

    int WinnerPosition() const {
        int winner = 0;
        for (int p = 1; p < trickSize; ++p) {
            const int a = trick[winner];
            const int b = trick[p];
            const bool beats = SuitOf(b) == SuitOf(a) ? b > a : SuitOf(b) == trump;
            if (beats) winner = p;
        }
        return winner;
    }

    void Play(int seat, int card) {
        hands[static_cast<size_t>(seat)] &= ~Bit(card);
        trick[trickSize++] = card;
        opening = false;
        if (trickSize < 4) return;
        const int winner = SeatView::SeatAt(leader, WinnerPosition());
        ++tricks[static_cast<size_t>(winner)];
        leader = winner;
        trickSize = 0;
    }

    // Can seat o, playing later in this trick, beat card x (led suit lead)?
    bool CanBeat(int o, int x, int lead) const {
        const CardMask h = hands[static_cast<size_t>(o)];
        const int suit = SuitOf(x);
        if (suit == trump) return (h & Above(trump, ValueOfId(x))) && (lead == trump || !(h & SuitMask(lead)));
        return (h & Above(suit, ValueOfId(x))) || (!(h & SuitMask(lead)) && (h & SuitMask(trump)));
    }

    int Lead(int seat, CardMask legal) const {
        CardMask others = 0;
        for (int o = 0; o < 4; ++o)
            if (o != seat) others |= hands[static_cast<size_t>(o)];
        for (int suit = 0; suit < 4; ++suit) {
            if (suit == trump) continue;
            const CardMask mine = legal & SuitMask(suit);
            if (!mine) continue;
            const int top = Highest(mine);
            if (others & Above(suit, ValueOfId(top))) continue;
            bool ruffed = false;
            for (int o = 0; o < 4 && !ruffed; ++o) {
                const CardMask h = hands[static_cast<size_t>(o)];
                ruffed = o != seat && !(h & SuitMask(suit)) && (h & SuitMask(trump));
            }
            if (!ruffed) return top;
        }
        const CardMask myTrumps = legal & SuitMask(trump);
        if (myTrumps && (others & SuitMask(trump)) && !(others & Above(trump, ValueOfId(Highest(myTrumps)))))
            return Highest(myTrumps);
        return LowestValue(legal, trump);
    }

    int Follow(CardMask legal) const {
        const int w = trick[WinnerPosition()];
        const int wSuit = SuitOf(w);
        const int lead = SuitOf(trick[0]);
        const CardMask winners = wSuit == trump ? legal & Above(trump, ValueOfId(w))
                                                : legal & (Above(wSuit, ValueOfId(w)) | SuitMask(trump));
        if (!winners) return LowestValue(legal, trump);
        const CardMask ordered[2] = {winners & ~SuitMask(trump), winners & SuitMask(trump)};
        if (trickSize == 3) return Lowest(ordered[0] ? ordered[0] : ordered[1]);
        for (CardMask group : ordered) {
            for (CardMask m = group; m; m &= m - 1) {
                const int x = Lowest(m);
                bool safe = true;
                for (int p = trickSize + 1; p < 4 && safe; ++p) safe = !CanBeat(SeatView::SeatAt(leader, p), x, lead);
                if (safe) return x;
            }
        }
        return LowestValue(legal, trump);
    }

    void Run() {
        while (hands[static_cast<size_t>(SeatView::SeatAt(leader, trickSize))]) {
            const int seat = SeatView::SeatAt(leader, trickSize);
            const CardMask legal = LegalMask(hands[static_cast<size_t>(seat)],
                                             std::span<const int>(trick, static_cast<size_t>(trickSize)), isCallBreak,
                                             trump, opening);
            const int card = (legal & (legal - 1)) == 0 ? Lowest(legal)
                             : trickSize == 0           ? Lead(seat, legal)
                                                        : Follow(legal);
            Play(seat, card);
        }
    }
};

Playout StartFrom(const SeatView& view, const std::array<CardMask, 4>& hands) {
    Playout p;
    p.hands = hands;
    p.isCallBreak = view.isCallBreak;
    p.trump = view.trumpSuit;
    for (size_t s = 0; s < 4; ++s) p.tricks[s] = view.tricksTaken[s];
    p.leader = view.Leader();
    p.trickSize = view.TrickSize();
    for (int i = 0; i < p.trickSize; ++i) p.trick[i] = view.plays[static_cast<size_t>(view.CurrentTrick() * 4 + i)].card;
    p.opening = view.playCount == 0;
    return p;
}

float SeatScore(const SeatView& view, int seat, int tricks) {
    return Rules::ScoreRound(tricks, view.calls[static_cast<size_t>(seat)], view.isCallBreak, view.roundCount).score;
}

float Value(const SeatView& view, const std::array<int, 4>& tricks, float opponentWeight) {
    float own = 0;
    float others = 0;
    for (int s = 0; s < 4; ++s) {
        const float score = SeatScore(view, s, tricks[static_cast<size_t>(s)]);
        (s == view.seat ? own : others) += score;
    }
    return own - opponentWeight * others / 3.0f;
}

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

}  // namespace

bool SampleDeal(const SeatView& view, Rng& rng, std::array<CardMask, 4>& hands) {
    hands = {};
    hands[static_cast<size_t>(view.seat)] = view.hand;
    std::array<int, 4> room{};
    for (int s = 0; s < 4; ++s)
        if (s != view.seat) room[static_cast<size_t>(s)] = view.CardsLeft(s);
    // Cards in a random order, the most constrained first.
    int cards[52];
    int n = 0;
    for (CardMask m = view.Unseen(); m; m &= m - 1) cards[n++] = Lowest(m);
    for (int i = n - 1; i > 0; --i) std::swap(cards[i], cards[rng.Range(0, i + 1)]);
    const auto holders = [&](int id) {
        int count = 0;
        for (int s = 0; s < 4; ++s) count += (view.mayHold[static_cast<size_t>(s)] & Bit(id)) != 0;
        return count;
    };
    std::stable_sort(cards, cards + n, [&](int a, int b) { return holders(a) < holders(b); });
    for (int i = 0; i < n; ++i) {
        const int id = cards[i];
        int total = 0;
        for (int s = 0; s < 4; ++s)
            if (view.mayHold[static_cast<size_t>(s)] & Bit(id)) total += room[static_cast<size_t>(s)];
        if (total > 0) {
            int pick = rng.Range(0, total);
            for (int s = 0; s < 4; ++s) {
                if (!(view.mayHold[static_cast<size_t>(s)] & Bit(id))) continue;
                pick -= room[static_cast<size_t>(s)];
                if (pick < 0) {
                    hands[static_cast<size_t>(s)] |= Bit(id);
                    --room[static_cast<size_t>(s)];
                    break;
                }
            }
            continue;
        }
        // Every seat that may hold it is full: move a card along a chain of seats to one with room.
        int from[4] = {-1, -1, -1, -1};
        int queue[4];
        int head = 0, tail = 0;
        for (int s = 0; s < 4; ++s)
            if (s != view.seat && (view.mayHold[static_cast<size_t>(s)] & Bit(id))) from[s] = 4, queue[tail++] = s;
        int end = -1;
        while (head < tail && end < 0) {
            const int a = queue[head++];
            for (int b = 0; b < 4 && end < 0; ++b) {
                if (b == view.seat || from[b] != -1) continue;
                if (!(hands[static_cast<size_t>(a)] & view.mayHold[static_cast<size_t>(b)])) continue;
                from[b] = a;
                queue[tail++] = b;
                if (room[static_cast<size_t>(b)] > 0) end = b;
            }
        }
        if (end < 0) return false;
        for (int b = end; from[b] != 4; b = from[b]) {
            const int a = from[b];
            const int moved = Lowest(hands[static_cast<size_t>(a)] & view.mayHold[static_cast<size_t>(b)]);
            hands[static_cast<size_t>(a)] &= ~Bit(moved);
            hands[static_cast<size_t>(b)] |= Bit(moved);
        }
        --room[static_cast<size_t>(end)];
        // The chain's first seat made room for the card.
        int first = end;
        while (from[first] != 4) first = from[first];
        hands[static_cast<size_t>(first)] |= Bit(id);
    }
    return true;
}

int NormalCardOf(const SeatView& view) {
    // The hand in hand order, the trick and the legal positions on the stack: this runs
    // for every computer card, so it allocates nothing.
    std::array<Card, 13> hand{};
    size_t size = 0;
    for (CardMask rest = view.hand; rest && size < hand.size(); rest &= rest - 1) hand[size++] = FromId(Lowest(rest));
    std::array<Card, 4> trick{};
    const int trickSize = view.TrickSize();
    for (int i = 0; i < trickSize; ++i)
        trick[static_cast<size_t>(i)] = FromId(view.plays[static_cast<size_t>(view.CurrentTrick() * 4 + i)].card);
    std::array<int, 13> legal{};
    size_t legalCount = 0;
    const CardMask legalMask = view.Legal();
    for (size_t p = 0; p < size; ++p)
        if (legalMask & Bit(Id(hand[p]))) legal[legalCount++] = static_cast<int>(p);
    NormalTurn turn;
    turn.hand = std::span<const Card>(hand.data(), size);
    turn.legal = std::span<const int>(legal.data(), legalCount);
    turn.trick = std::span<const Card>(trick.data(), static_cast<size_t>(trickSize));
    turn.played = view.PlayedRanks();
    turn.trump = static_cast<CardType>(view.trumpSuit);
    const int position = NormalCardChoice(turn);
    return position < 0 ? -1 : Id(hand[static_cast<size_t>(position)]);
}

int NormalCallOf(const SeatView& view) { return NormalCall(ListOf(view.hand)); }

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
    int left = 0;
    for (int s = 0; s < 4; ++s) left += view.CardsLeft(s);
    const int work = static_cast<int>(candidates.size()) * std::max(1, left);
    const int samples = std::clamp(settings.cardWork / work, settings.minCardSamples, settings.maxCardSamples);
    std::vector<double> total(candidates.size(), 0.0);
    std::array<CardMask, 4> hands{};
    for (int k = 0; k < samples; ++k) {
        if (!SampleDeal(view, rng, hands)) break;
        const Playout start = StartFrom(view, hands);
        for (size_t c = 0; c < candidates.size(); ++c) {
            Playout p = start;
            p.Play(view.seat, candidates[c]);
            p.Run();
            total[c] += Value(view, p.tricks, settings.opponentWeight);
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
    for (int k = 0; k < settings.callSamples; ++k) {
        if (!SampleDeal(view, rng, hands)) break;
        Playout p = StartFrom(view, hands);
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
