// What the match journal costs: one durable step (the journal of a match in its
// last round written atomically: temporary file, fsync, rename, folder fsync),
// and the time to resume a match from its journal in its last round (its decisions
// replayed into a fresh match and the table built at that state).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "app/Sim.h"
#include "platform/DataDir.h"
#include "platform/Prefs.h"
#include "platform/SafeFile.h"
#include "shell/MatchJournal.h"

namespace {
namespace fs = std::filesystem;

fs::path Folder(const std::string& name) {
    // Next to the build, on the disk the game would use (not a memory file system).
    fs::path dir = fs::current_path() / ("bench-journal-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A finished match's journal turned back to the moment after the human's first
// card of the last round.
MatchJournalData LastRoundJournal(const fs::path& dir) {
    SimOptions options;
    options.seed = 11;
    options.human = "ai";
    options.dataDir = dir.string();
    RunSim(options);
    MatchJournalData j;
    std::string why;
    MatchJournal::FromJson(SafeFile::Read(dir / MatchJournal::FileName).content, j, why);
    // Every seat's decisions up to the human's first card of the last round.
    size_t keep = 0;
    while (keep < j.decisions.size()) {
        const MatchJournalData::Decision& d = j.decisions[keep++];
        if (d.round == j.round && d.seat == 0 && !d.isCall) break;
    }
    j.decisions.resize(keep);
    j.finished = false;
    j.paid = false;
    j.prize = 0;
    j.winner = -1;
    j.roundsScored = j.round - 1;
    return j;
}

void BM_DurableJournalStep(benchmark::State& state) {
    const fs::path dir = Folder("step");
    const MatchJournalData journal = LastRoundJournal(dir);
    DataDir::Set(dir);
    Prefs::Open(dir / "prefs.json");
    for (auto _ : state)
        if (!MatchJournal::Save(journal)) state.SkipWithError("journal not saved");
    state.counters["decisions"] = static_cast<double>(journal.decisions.size());
    Prefs::Close();
    DataDir::Reset();
    fs::remove_all(dir);
}

void BM_ResumeInTheLastRound(benchmark::State& state) {
    const fs::path dir = Folder("resume");
    const MatchJournalData journal = LastRoundJournal(dir);
    const std::string text = MatchJournal::ToJson(journal);
    int replayed = 0;
    for (auto _ : state) {
        SafeFile::WriteAtomically(dir / MatchJournal::FileName, text);
        SimOptions options;
        options.human = "ai";
        options.dataDir = dir.string();
        options.resume = true;
        const SimResult r = RunSim(options);
        if (!r.ok() || !r.resumed) state.SkipWithError("not resumed");
        replayed = r.replayedDecisions;
        state.SetIterationTime(r.rebuildSeconds);
    }
    state.counters["decisions"] = replayed;
    fs::remove_all(dir);
}

BENCHMARK(BM_DurableJournalStep)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ResumeInTheLastRound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
