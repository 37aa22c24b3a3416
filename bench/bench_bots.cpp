// Speed of the computer players' levels: Hard's card choice over every turn of
// seeded rounds (median, 99th percentile and worst, one core), Hard's call over
// seeded hands, and Easy's and Normal's choices from the same views.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/Random.h"
#include "players/BotPlayers.h"
#include "players/SeatView.h"

namespace {

// A seeded deal (each hand holds a spade) with the calls made by the hand estimate.
TableState Deal(uint64_t seed, bool isCallBreak) {
    // The generator is seeded once, outside the retry loop below: the same seed repeats the same
    // deal, while a rejected shuffle is followed by a different one.
    Rng rng(seed);
    TableState table;
    table.isCallBreak = isCallBreak;
    table.roundCount = 2;
    table.firstLeader = static_cast<int>(seed % 4);
    for (;;) {
        int deck[52];
        for (int i = 0; i < 52; ++i) deck[i] = i;
        // Fisher-Yates shuffle. It relies on Range leaving out its upper bound: at i = 51 the call
        // is Range(0, 52) and the index must stay within 0 to 51.
        for (int i = 51; i > 0; --i) std::swap(deck[i], deck[rng.Range(0, i + 1)]);
        table.hands = {};
        // Thirteen cards in a row go to each seat: positions 0 to 12 to seat 0, 39 to 51 to seat
        // 3.
        for (int i = 0; i < 52; ++i) table.hands[static_cast<size_t>(i / 13)] |= Cards::Bit(deck[i]);
        bool spades = true;
        for (CardMask hand : table.hands) spades = spades && (hand & Cards::SuitMask(3));
        if (spades) break;
    }
    // Runs only once the hands are final. Seats call in order 0 to 3, each view being taken after
    // the earlier calls are stored.
    for (int s = 0; s < 4; ++s) table.calls[static_cast<size_t>(s)] = NormalCallOf(SeatView::Of(table, s));
    return table;
}

// Every view seat 1 has at its turns over rounds of both variants played by Normal's rules.
const std::vector<SeatView>& Turns() {
    // Built once on first use, so the card benchmarks of all three levels share the same views.
    // With 13 turns for seat 1 in each of 40 rounds, that makes 520.
    static const std::vector<SeatView> turns = [] {
        std::vector<SeatView> out;
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            TableState table = Deal(seed, seed % 2 == 1);
            for (int k = 0; k < 52; ++k) {
                // Seat 0's view serves only to read the leader and the trick size, which tell
                // whose turn it is.
                const SeatView probe = SeatView::Of(table, 0);
                const int seat = SeatView::SeatAt(probe.Leader(), probe.TrickSize());
                const SeatView view = SeatView::Of(table, seat);
                if (seat == 1) out.push_back(view);
                const int card = NormalCardOf(view);
                // The hand and the list of plays must change together before the next view is
                // taken. The trick number is k / 4, so plays 0 to 3 are trick 0 and play 51 is
                // trick 12.
                table.hands[static_cast<size_t>(seat)] &= ~Cards::Bit(card);
                table.plays.push_back({static_cast<uint8_t>(card), static_cast<uint8_t>(seat), static_cast<uint8_t>(k / 4)});
            }
        }
        return out;
    }();
    return turns;
}

void Percentiles(benchmark::State& state, std::vector<double>& ms) {
    // Sorts the caller's list in place and needs at least one entry. For 520 turns the median is
    // index 260 and the 99th percentile index 514.
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
    state.counters["turns"] = static_cast<double>(ms.size());
}

template <class Choose>
void TimeEach(benchmark::State& state, const std::vector<SeatView>& views, Choose choose) {
    std::vector<double> ms;
    for (auto _ : state) {
        // Cleared on each pass, so the counters describe the last pass alone.
        ms.clear();
        // Restarts with every pass, so a given view meets the same seed each time.
        uint64_t seed = 1;
        for (const SeatView& view : views) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(choose(view, seed++));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    Percentiles(state, ms);
}

void BM_HardCard(benchmark::State& state) {
    TimeEach(state, Turns(), [](const SeatView& v, uint64_t seed) { return ChooseCard(BotLevel::Hard, v, seed); });
}
BENCHMARK(BM_HardCard)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HardCall(benchmark::State& state) {
    std::vector<SeatView> hands;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        TableState table = Deal(seed * 31, seed % 2 == 1);
        // Overwrites the estimates Deal stored before the view is taken, so seat 1 chooses its
        // call without seeing them.
        table.calls = {-1, -1, -1, -1};
        hands.push_back(SeatView::Of(table, 1));
    }
    TimeEach(state, hands, [](const SeatView& v, uint64_t seed) { return ChooseCall(BotLevel::Hard, v, seed); });
}
BENCHMARK(BM_HardCall)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EasyCard(benchmark::State& state) {
    TimeEach(state, Turns(), [](const SeatView& v, uint64_t seed) { return ChooseCard(BotLevel::Easy, v, seed); });
}
BENCHMARK(BM_EasyCard)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NormalCardFromView(benchmark::State& state) {
    TimeEach(state, Turns(), [](const SeatView& v, uint64_t seed) { return ChooseCard(BotLevel::Normal, v, seed); });
}
BENCHMARK(BM_NormalCardFromView)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
