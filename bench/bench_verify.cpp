// What `callbreak verify` costs per match: 10,000 seeded Call Break matches and
// 1,000 Call Bridge matches (longer: more rounds) written by the headless runner,
// then read and verified whole (the file read, every commitment, every deal).
// Every match must come out fair, or the benchmark fails.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "app/DealVerifier.h"
#include "app/RecordValidator.h"
#include "app/Sim.h"

namespace {
namespace fs = std::filesystem;

// The record of `matches` seeded matches, made once per variant.
const fs::path& Records(const char* variant, int matches) {
    static std::map<std::string, fs::path> made;
    fs::path& file = made[variant];
    if (!file.empty()) return file;
    file = fs::current_path() / ("bench-verify-" + std::string(variant) + "-" + std::to_string(::getpid()) + ".jsonl");
    fs::remove(file);
    SimOptions options;
    options.matches = matches;
    options.variant = variant;
    options.seed = 1;
    options.human = "random";
    options.record = file.string();
    const SimResult result = RunSim(options);
    if (!result.ok()) file.clear();
    return file;
}

void Verify(benchmark::State& state, const char* variant, int matches) {
    const fs::path& file = Records(variant, matches);
    if (file.empty()) return state.SkipWithError("the runner failed");
    size_t verified = 0;
    for (auto _ : state) {
        DealVerifier verifier;
        std::string error;
        if (!ReadRecordChunks(file.string(), [&verifier](std::string_view bytes) { verifier.Feed(bytes); }, error))
            return state.SkipWithError(error.c_str());
        const auto verdicts = verifier.Finish();
        for (const MatchVerdict& v : verdicts)
            if (v.kind != MatchVerdict::Kind::Fair) return state.SkipWithError(v.Describe().c_str());
        if (verdicts.size() != static_cast<size_t>(matches)) return state.SkipWithError("matches missing");
        verified += verdicts.size();
    }
    state.counters["matches"] = matches;
    state.counters["ms_per_match"] = benchmark::Counter(static_cast<double>(verified) / 1000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

void BM_VerifyCallBreakRecords(benchmark::State& state) { Verify(state, "callbreak", 10000); }
void BM_VerifyCallBridgeRecords(benchmark::State& state) { Verify(state, "callbridge", 1000); }

}  // namespace

BENCHMARK(BM_VerifyCallBreakRecords)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_VerifyCallBridgeRecords)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* variant : {"callbreak", "callbridge"}) {
        const fs::path& file = Records(variant, 1);
        if (!file.empty()) fs::remove(file);
    }
    return 0;
}
