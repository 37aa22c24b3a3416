// The online tables without sockets: the server's work per card (the referee, the
// views it sends, the JSON it writes) and the memory a table holds, with and
// without keeping each change in a SQLite store.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/SqliteTableStore.h"
#include "backend/online/TableRegistry.h"

using nlohmann::json;

namespace {
// Tables of four people at one registry; each step answers one pending turn with
// the first legal card (or a call of 2), as a client would.
struct Tables {
    explicit Tables(int count, TableStore* store = nullptr) {
        OnlineSettings settings;
        settings.botDelayMs = 0;
        settings.roundPauseMs = 0;
        registry = std::make_unique<TableRegistry>(
            settings, store,
            [this](const std::string& player, const json& message) {
                const size_t size = message.dump().size();  // what the socket would carry
                std::lock_guard lock(mutex);                // a committer's flush sends from several threads
                bytes += size;
                if (message["type"] == "view") last[player] = message;
            },
            [this] { return now; });
        for (int t = 0; t < count; ++t) Seat(t);
    }
    void Seat(int t) {
        std::vector<std::string> ids;
        for (int s = 0; s < 4; ++s) ids.push_back("t" + std::to_string(t) + "p" + std::to_string(s));
        registry->OnSocketOpened(ids[0]);
        registry->OnMessage(ids[0], json{{"type", "create"}});
        const std::string code = registry->TableOf(ids[0]);
        for (int s = 1; s < 4; ++s) {
            registry->OnSocketOpened(ids[s]);
            registry->OnMessage(ids[s], json{{"type", "join"}, {"code", code}});
        }
        registry->OnMessage(ids[0], json{{"type", "start"}});
        players.push_back(ids);
    }
    // One decision at table t; false when its match is over.
    bool Step(int t) {
        for (const std::string& p : players[t]) {
            const json& view = last[p];
            if (view.is_null() || view["turn"] != view["you"]) continue;
            if (view["phase"] == "calling")
                registry->OnMessage(p, json{{"type", "call"}, {"tricks", 2}, {"step", view["step"]}});
            else if (view["phase"] == "playing")
                registry->OnMessage(p, json{{"type", "card"}, {"card", view["legal"][0]}, {"step", view["step"]}});
            else
                continue;
            ++decided;
            return true;
        }
        ++now;
        registry->Tick();
        return !registry->TableOf(players[t][0]).empty();
    }
    std::unique_ptr<TableRegistry> registry;
    std::vector<std::vector<std::string>> players;
    std::mutex mutex;
    std::map<std::string, json> last;
    int64_t now = 1'000'000;
    size_t bytes = 0;
    int64_t decided = 0;
};

size_t HeapInUse() { return mallinfo2().uordblks; }

void Decisions(benchmark::State& state, TableStore* store) {
    const int count = static_cast<int>(state.range(0));
    Tables tables(count, store);
    int t = 0, decisions = 0;
    for (auto _ : state) {
        if (!tables.Step(t)) {
            state.PauseTiming();
            tables.Seat(static_cast<int>(tables.players.size()));
            tables.players.erase(tables.players.begin() + t);
            state.ResumeTiming();
        }
        t = (t + 1) % count;
        ++decisions;
    }
    state.counters["bytes_per_decision"] = static_cast<double>(tables.bytes) / std::max(decisions, 1);
}

// The referee's CPU per decision (a call or a card) at that many tables in memory.
void BM_OnlineDecision(benchmark::State& state) { Decisions(state, nullptr); }
BENCHMARK(BM_OnlineDecision)->Arg(1)->Arg(1000);

// The same with each change kept in a SQLite table store (synchronous=FULL: one sync per change).
void BM_OnlineDecisionKeptInSqlite(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / ("bench-online-" + std::to_string(::getpid()) + ".sqlite");
    {
        SqliteTableStore store(file);
        Decisions(state, &store);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
}
BENCHMARK(BM_OnlineDecisionKeptInSqlite)->Arg(100)->Iterations(2000);

// The same tables with the changes saved together, as the server's committer does: every
// table decides once, then one write keeps all of their changes and their views go out.
void BM_OnlineDecisionsKeptTogetherInSqlite(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / ("bench-online-g" + std::to_string(::getpid()) + ".sqlite");
    {
        SqliteTableStore store(file);
        const int count = static_cast<int>(state.range(0));
        Tables tables(count, &store);
        tables.registry->SetCommitter([] {});
        for (auto _ : state) {
            for (int t = 0; t < count; ++t) {
                if (tables.Step(t)) continue;
                state.PauseTiming();
                tables.Seat(static_cast<int>(tables.players.size()));
                tables.players.erase(tables.players.begin() + t);
                state.ResumeTiming();
            }
            tables.registry->Flush();
        }
        state.SetItemsProcessed(tables.decided);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
}
BENCHMARK(BM_OnlineDecisionsKeptTogetherInSqlite)->Arg(100)->Arg(1000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The heap a started table holds (its match, bots, seats and routing), over 1000 tables.
void BM_OnlineTableMemory(benchmark::State& state) {
    for (auto _ : state) {
        const size_t before = HeapInUse();
        Tables tables(1000);
        tables.last.clear();  // the bench's own copies of the views
        state.counters["bytes_per_table"] = static_cast<double>(HeapInUse() - before) / 1000;
    }
}
BENCHMARK(BM_OnlineTableMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
