// One whole match of the table scene headless: the scene built, every round's
// shuffle, deal, calls, tricks and scoreboard animated in virtual time, the human
// seat driven through synthetic input. Goal: a Call Break match under 20 ms.
#include <benchmark/benchmark.h>

#include "app/Sim.h"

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

void BM_WholeCallBreakMatch(benchmark::State& state) { RunMatches(state, "callbreak", "random"); }
void BM_WholeCallBreakMatchAiHuman(benchmark::State& state) { RunMatches(state, "callbreak", "ai"); }
void BM_WholeCallBridgeMatch(benchmark::State& state) { RunMatches(state, "callbridge", "random"); }

BENCHMARK(BM_WholeCallBreakMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WholeCallBreakMatchAiHuman)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_WholeCallBridgeMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
