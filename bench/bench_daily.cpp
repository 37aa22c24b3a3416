// What a daily submission costs the server: replaying a player's decisions into its
// own Match against three Hard seats (the Hard seats' thinking is most of it), the
// replay with the result stored and ranked in SQLite, and the PostgreSQL store alone
// taking entries on several threads while one thread reads the top 100.
#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "backend/ScratchPostgres.h"
#include "backend/SqliteDailyStore.h"
#include "backend/server/DailyBoard.h"
#include "players/ChoiceMemo.h"
#include "players/MatchBot.h"
#include "seal/Digest.h"

namespace {
namespace fs = std::filesystem;

// A scratch SQLite file in the working folder, removed with its journal files however the run ends.
struct ScratchFile {
    fs::path file;
    explicit ScratchFile(const std::string& name)
        : file(fs::current_path() / (name + "-" + std::to_string(::getpid()) + ".sqlite")) {}
    ~ScratchFile() {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    }
};

// Seat 0's decisions of a whole Call Break match on the seed: seat 0 at Normal, with
// a share `wander` of its cards a random legal one (drawn from `player`'s numbers),
// so that many players' matches part where real players' would.
std::vector<MatchDecision> Decisions(uint64_t seed, double wander = 0, uint64_t playerSeed = 0,
                                     ChoiceMemo* memo = nullptr, std::vector<MatchDecision>* others = nullptr) {
    Match match(MatchRules{}, seed);
    MatchBot player(BotLevel::Normal, 0);
    Rng own(playerSeed);
    std::array<MatchBot, 3> bots{MatchBot(BotLevel::Hard, 1), MatchBot(BotLevel::Hard, 2), MatchBot(BotLevel::Hard, 3)};
    for (MatchBot& bot : bots) bot.UseMemo(memo);
    match.SetListener([&](const MatchEvent& e) {
        if (e.kind != MatchEvent::Kind::Dealt) return;
        player.OnDeal(match);
        for (MatchBot& bot : bots) bot.OnDeal(match);
    });
    std::vector<MatchDecision> decisions;
    while (!match.IsOver()) {
        if (match.CurrentPhase() == Match::Phase::BeforeRound) {
            match.NextRound();
            continue;
        }
        const int seat = match.Turn();
        MatchDecision d = seat == 0 ? player.Decide(match) : bots[static_cast<size_t>(seat - 1)].Decide(match);
        if (seat == 0 && d.kind == MatchDecision::Kind::Card && own.Value() < wander) {
            const CardMask legal = match.View(0).Legal();
            CardMask pick = legal;
            for (int skip = own.Range(0, Cards::Count(legal)); skip > 0; --skip) pick &= pick - 1;
            d = MatchDecision::Card(0, Cards::Lowest(pick));
        }
        if (seat == 0) decisions.push_back(d);
        else if (others) others->push_back(d);
        match.Apply(d);
    }
    return decisions;
}

nlohmann::json ListJson(const std::vector<MatchDecision>& decisions) {
    nlohmann::json list = nlohmann::json::array();
    for (const MatchDecision& d : decisions)
        list.push_back(d.kind == MatchDecision::Kind::Call ? nlohmann::json{{"call", d.value}}
                                                           : nlohmann::json{{"card", Cards::Name(d.value)}});
    return list;
}

// Bodies of a day's submissions by players who play 10% of their cards at random,
// each with the other seats' decisions as the device saw them.
const std::vector<std::string>& BodiesWithTheOtherSeats() {
    static const std::vector<std::string> bodies = [] {
        const uint64_t seed = DailySeed("bench", "2024-10-04", "callbreak");
        ChoiceMemo making;
        std::vector<std::string> out;
        for (int i = 0; i < 200; ++i) {
            std::vector<MatchDecision> others;
            const auto mine = Decisions(seed, 0.1, static_cast<uint64_t>(i) + 1, &making, &others);
            out.push_back(nlohmann::json{{"decisions", ListJson(mine)}, {"others", ListJson(others)}}.dump());
        }
        return out;
    }();
    return bodies;
}

// The first 100 places already taken (checked), as on a busy day.
void FillTheCheckedPlaces(DailyStore& store) {
    std::string why;
    for (int i = 0; i < 100; ++i)
        store.Add(DailyEntry{"2024-10-04", "callbreak", "top-" + std::to_string(i), 900 + i, "1090", "[90]", "[]", i},
                  why);
}

// A day's submissions one after another, each replayed with the day's memo of the
// Hard seats' choices (as the server does): the average over the day's first
// `players` submissions; arg 0 is the share of cards (in %) the players play at random.
void BM_ReplayADaysSubmissions(benchmark::State& state) {
    const uint64_t seed = DailySeed("bench", "2024-10-04", "callbreak");
    const double wander = static_cast<double>(state.range(0)) / 100.0;
    constexpr int kPlayers = 300;
    static std::map<int64_t, std::vector<std::vector<MatchDecision>>> made;
    std::vector<std::vector<MatchDecision>>& players = made[state.range(0)];
    if (players.empty()) {
        ChoiceMemo making;
        for (int i = 0; i < kPlayers; ++i) players.push_back(Decisions(seed, wander, static_cast<uint64_t>(i) + 1, &making));
    }
    ChoiceMemo memo;
    size_t next = 0;
    for (auto _ : state) {
        std::string why;
        auto result = DailyBoard::Replay(MatchVariant::CallBreak, seed, players[next++ % players.size()], why, &memo);
        if (!result) return state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["memo_hits_per_submission"] =
        static_cast<double>(memo.Hits()) / static_cast<double>(state.iterations());
}

void BM_ReplayDailySubmission(benchmark::State& state) {
    const uint64_t seed = DailySeed("bench", "2024-10-04", "callbreak");
    const auto decisions = Decisions(seed);
    for (auto _ : state) {
        std::string why;
        auto result = DailyBoard::Replay(MatchVariant::CallBreak, seed, decisions, why);
        if (!result) return state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(result);
    }
}

void BM_ReplayAndStoreDailySubmission(benchmark::State& state) {
    const ScratchFile scratch("bench-daily");
    {
        SqliteDailyStore store(scratch.file);
        const int64_t now = 20000LL * 86400 + 60;
        DailyBoard board(&store, "bench", [now] { return now; });
        // Each a player of BodiesWithTheOtherSeats, sending seat 0's decisions alone.
        std::vector<std::string> bodies;
        for (const std::string& full : BodiesWithTheOtherSeats())
            bodies.push_back(nlohmann::json{{"decisions", nlohmann::json::parse(full)["decisions"]}}.dump());
        int player = 0;
        for (auto _ : state) {
            ++player;
            const auto answer = board.Submit("player-" + std::to_string(player), "2024-10-04", "callbreak",
                                             bodies[static_cast<size_t>(player) % bodies.size()]);
            if (answer.status != 201) return state.SkipWithError(answer.body.dump().c_str());
        }
    }
}

// A submission that carries the other seats' decisions, below the checked places: the
// rules replay of all four seats, stored unchecked and ranked (SQLite). The checker
// replays each against the Hard seats on its own thread meanwhile.
void BM_SubmitWithTheOtherSeats(benchmark::State& state) {
    const ScratchFile scratch("bench-daily-others");
    {
        SqliteDailyStore store(scratch.file);
        FillTheCheckedPlaces(store);
        const int64_t now = 20000LL * 86400 + 60;
        DailyBoard board(&store, "bench", [now] { return now; });
        const auto& bodies = BodiesWithTheOtherSeats();
        int player = 0;
        for (auto _ : state) {
            ++player;
            const auto answer = board.Submit("player-" + std::to_string(player), "2024-10-04", "callbreak",
                                             bodies[static_cast<size_t>(player) % bodies.size()]);
            if (answer.status != 201) return state.SkipWithError(answer.body.dump().c_str());
        }
        board.WaitForChecks();  // after the timed loop
    }
}

// The same on PostgreSQL: threads 1..n-1 submit (each submission its own player),
// thread 0 reads the leaderboard (top 100 and its own rank) all the while.
void BM_PostgresSubmissionsWhileReadingTheTop(benchmark::State& state) {
    static ScratchPostgres postgres;
    static std::unique_ptr<DailyStore> store;
    static std::unique_ptr<DailyBoard> board;
    static std::atomic<int> players{0};
    static std::atomic<bool> ready{false};
    if (state.thread_index() == 0 && !ready) {
        std::string why;
        if (postgres.Ok()) store = OpenDailyStore(postgres.Url(), why);
        if (store) {
            FillTheCheckedPlaces(*store);
            const int64_t now = 20000LL * 86400 + 60;
            board = std::make_unique<DailyBoard>(store.get(), "bench", [now] { return now; });
        }
        BodiesWithTheOtherSeats();
        ready = true;
    }
    while (!ready) std::this_thread::yield();
    if (!board) return state.SkipWithError("no scratch PostgreSQL");
    const auto& bodies = BodiesWithTheOtherSeats();
    for (auto _ : state) {
        if (state.thread_index() == 0) {
            if (board->Leaderboard("top-1", "2024-10-04", "callbreak").status != 200)
                return state.SkipWithError("leaderboard");
            continue;
        }
        const int n = ++players;
        const auto answer = board->Submit("pg-player-" + std::to_string(n), "2024-10-04", "callbreak",
                                          bodies[static_cast<size_t>(n) % bodies.size()]);
        if (answer.status != 201) return state.SkipWithError(answer.body.dump().c_str());
    }
    state.SetItemsProcessed(state.thread_index() == 0 ? 0 : state.iterations());
    if (state.thread_index() == 0)
        state.counters["leaderboard_reads"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Threads 1..n-1 store and rank entries (each its own player); thread 0 reads the top 100.
void BM_PostgresDailyStoreWhileReadingTheTop(benchmark::State& state) {
    static ScratchPostgres postgres;
    static std::unique_ptr<DailyStore> store;
    static std::atomic<int> players{0};
    if (state.thread_index() == 0) {
        std::string why;
        if (!store && postgres.Ok()) store = OpenDailyStore(postgres.Url(), why);
    }
    // The other threads wait for thread 0's store (benchmark starts them together).
    while (!store && postgres.Ok()) std::this_thread::yield();
    if (!store) return state.SkipWithError("no scratch PostgreSQL");
    std::string why;
    for (auto _ : state) {
        if (state.thread_index() == 0) {
            if (!store->Top("2024-10-04", "callbreak", 100, why)) return state.SkipWithError(why.c_str());
            continue;
        }
        const int n = ++players;
        DailyEntry e{"2024-10-04", "callbreak", "p" + std::to_string(n), n % 97, "10101010", "[1]", "[]", n};
        if (!store->Add(e, why) || !store->RankOf(e.date, e.variant, e.playerId, why))
            return state.SkipWithError(why.c_str());
    }
    // Items: the entries stored and ranked (the reader's reads are not counted).
    state.SetItemsProcessed(state.thread_index() == 0 ? 0 : state.iterations());
    if (state.thread_index() == 0) state.counters["top100_reads"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PostgresDailyStoreWhileReadingTheTop)->Threads(9)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PostgresSubmissionsWhileReadingTheTop)->Threads(9)->UseRealTime()->MinTime(3);
BENCHMARK(BM_SubmitWithTheOtherSeats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayDailySubmission)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayADaysSubmissions)->Arg(0)->Arg(10)->Arg(30)->Arg(100)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayAndStoreDailySubmission)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
