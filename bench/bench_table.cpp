// One whole match of the table scene headless: the scene built, every round's
// shuffle, deal, calls, tricks and scoreboard animated in virtual time, the human
// seat driven through synthetic input. Goal: a Call Break match under 20 ms.
// Beside it, in the same run, the same kind of match on Match alone (no engine,
// no table): four Normal seats (goal: at most 50 us median) and four Hard seats
// (goal: at most 20 ms a match).
#include <benchmark/benchmark.h>

#include <array>

#include "app/Sim.h"
#include "game/Match.h"
#include "players/MatchBot.h"

namespace {

void RunMatches(benchmark::State& state, const char* variant, const char* human) {
    uint64_t seed = 1;
    for (auto _ : state) {
        SimOptions options;
        options.matches = 1;
        options.variant = variant;
        options.human = human;
        options.seed = seed++;
        const SimResult result = RunSim(options);
        if (!result.ok() || result.matches != 1) state.SkipWithError(result.error.c_str());
        // The match itself: from loading the table scene to its end.
        state.SetIterationTime(result.wallSeconds);
    }
}

// A Call Break match on Match alone, every seat a bot at level; seeds 1, 2, 3, ...
void RunMatchAlone(benchmark::State& state, BotLevel level) {
    uint64_t seed = 1;
    int64_t decisions = 0;
    for (auto _ : state) {
        Match match(MatchRules{}, seed++);
        std::array<MatchBot, 4> bots{MatchBot(level, 0), MatchBot(level, 1), MatchBot(level, 2), MatchBot(level, 3)};
        match.SetListener([&](const MatchEvent& e) {
            if (e.kind == MatchEvent::Kind::Dealt)
                for (MatchBot& bot : bots) bot.OnDeal(match);
        });
        while (!match.IsOver()) {
            if (match.CurrentPhase() == Match::Phase::BeforeRound) {
                match.NextRound();
                continue;
            }
            if (match.Apply(bots[static_cast<size_t>(match.Turn())].Decide(match)) != MatchRefusal::None) {
                state.SkipWithError("a bot's decision was refused");
                return;
            }
        }
        decisions += match.DecisionCount();
        benchmark::DoNotOptimize(match.Totals());
    }
    state.counters["decisions"] = benchmark::Counter(static_cast<double>(decisions), benchmark::Counter::kAvgIterations);
}

void BM_MatchAloneFourNormal(benchmark::State& state) { RunMatchAlone(state, BotLevel::Normal); }
void BM_MatchAloneFourHard(benchmark::State& state) { RunMatchAlone(state, BotLevel::Hard); }

void BM_WholeCallBreakMatch(benchmark::State& state) { RunMatches(state, "callbreak", "random"); }
void BM_WholeCallBreakMatchAiHuman(benchmark::State& state) { RunMatches(state, "callbreak", "ai"); }
void BM_WholeCallBridgeMatch(benchmark::State& state) { RunMatches(state, "callbridge", "random"); }

BENCHMARK(BM_MatchAloneFourNormal)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MatchAloneFourHard)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WholeCallBreakMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WholeCallBreakMatchAiHuman)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_WholeCallBridgeMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
