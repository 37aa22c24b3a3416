// The daily deal's leaderboard: results worked out by the server from the decisions,
// forged submissions refused, one entry per player, ranked by total then rounds.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "ScratchPostgres.h"
#include "ServerHarness.h"
#include "backend/SqliteDailyStore.h"
#include "backend/StoreConnections.h"
#include "backend/server/DailyBoard.h"
#include "players/MatchBot.h"
#include "seal/Digest.h"

using nlohmann::json;

namespace {

constexpr int64_t kDay = 20000;  // 2024-10-04
const std::string kToday = "2024-10-04", kYesterday = "2024-10-03";

json DecisionJson(const MatchDecision& d) {
    return d.kind == MatchDecision::Kind::Call ? json{{"call", d.value}} : json{{"card", Cards::Name(d.value)}};
}

// Seat 0's decisions of a whole match on the seed, seat 0 played at `level`
// against three seats at `bots` (Hard, as the game's daily match is); `others`
// gets the other seats' decisions in the order they came.
json PlayedDecisions(MatchVariant variant, uint64_t seed, BotLevel level, float* total = nullptr,
                     json* others = nullptr, BotLevel botLevel = BotLevel::Hard) {
    MatchRules rules;
    rules.variant = variant;
    Match match(rules, seed);
    MatchBot player(level, 0);
    std::array<MatchBot, 3> bots{MatchBot(botLevel, 1), MatchBot(botLevel, 2), MatchBot(botLevel, 3)};
    if (others) *others = json::array();
    match.SetListener([&](const MatchEvent& e) {
        if (e.kind != MatchEvent::Kind::Dealt) return;
        player.OnDeal(match);
        for (MatchBot& bot : bots) bot.OnDeal(match);
    });
    json decisions = json::array();
    while (!match.IsOver()) {
        if (match.CurrentPhase() == Match::Phase::BeforeRound) {
            match.NextRound();
            continue;
        }
        const int seat = match.Turn();
        const MatchDecision d = seat == 0 ? player.Decide(match) : bots[static_cast<size_t>(seat - 1)].Decide(match);
        if (seat == 0) decisions.push_back(DecisionJson(d));
        else if (others) others->push_back(DecisionJson(d));
        EXPECT_EQ(match.Apply(d), MatchRefusal::None);
    }
    if (total) *total = match.Totals()[0];
    return decisions;
}

class DailyBoardTest : public ::testing::Test {
protected:
    ScratchFolder dir;
    SqliteDailyStore store{dir / "daily.sqlite"};
    int64_t clock = kDay * 86400 + 3600;
    // Results that would take the first place are checked before they are stored.
    DailyBoard board{&store, "a server secret", [this] { return clock; }, 1};

    uint64_t SeedOf(const std::string& date) { return DailySeed("a server secret", date, "callbreak"); }
    DailyBoard::Answer Submit(const std::string& player, const json& decisions, const std::string& date = kToday) {
        return board.Submit(player, date, "callbreak", json{{"decisions", decisions}}.dump());
    }
};

}  // namespace

TEST_F(DailyBoardTest, TheServerWorksOutTheScoreFromTheDecisionsAndKeepsOneEntryPerPlayer) {
    ASSERT_TRUE(store.IsOpen()) << store.OpenError();
    float total = 0;
    const json decisions = PlayedDecisions(MatchVariant::CallBreak, SeedOf(kToday), BotLevel::Normal, &total);
    // A score claimed beside the decisions counts for nothing.
    const auto first = board.Submit("alice", kToday, "callbreak", json{{"decisions", decisions}, {"total", 99}}.dump());
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_DOUBLE_EQ(first.body["total"].get<double>(), std::nearbyint(total * 10.0) / 10.0);
    EXPECT_EQ(first.body["rank"], 1);
    EXPECT_EQ(first.body["rounds"].size(), 5u);
    const auto again = Submit("alice", decisions);
    EXPECT_EQ(again.status, 409) << again.body;
    EXPECT_EQ(again.body["error"], "AlreadySubmitted");
}

TEST_F(DailyBoardTest, ForgedSubmissionsAreRefused) {
    const json honest = PlayedDecisions(MatchVariant::CallBreak, SeedOf(kToday), BotLevel::Normal);
    json notInHand = honest;
    // The first card played, replaced by one of the same suit seat 0 was not dealt.
    for (json& d : notInHand)
        if (d.contains("card")) {
            const std::string card = d["card"];
            const std::string other = card.substr(0, 2) + (card.substr(2) == "A" ? "2" : "A");
            d["card"] = other;
            break;
        }
    json cut = honest;
    cut.erase(cut.end() - 1);
    json longer = honest;
    longer.push_back(json{{"card", "S_A"}});
    const json yesterdays = PlayedDecisions(MatchVariant::CallBreak, SeedOf(kYesterday), BotLevel::Normal);
    struct Case {
        const char* name;
        json decisions;
        std::string date;
        int status;
        const char* words;
    };
    const Case cases[] = {
        {"a card not in hand (or not legal)", notInHand, kToday, 422, "refused"},
        {"a match left unfinished", cut, kToday, 422, "before the match does"},
        {"decisions past the match's end", longer, kToday, 422, "the match is over"},
        {"another day's seed", yesterdays, kToday, 422, "refused"},
        {"a call out of range", json::array({json{{"call", 14}}}), kToday, 400, "neither"},
        {"a day not out yet", honest, "2024-10-05", 403, "not out yet"},
        {"a day long gone", honest, "2024-09-01", 403, "no more results"},
        {"not a date", honest, "2024-02-30", 400, "YYYY-MM-DD"},
    };
    for (const Case& c : cases) {
        const auto answer = Submit("mallory", c.decisions, c.date);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
        EXPECT_NE(answer.body.dump().find(c.words), std::string::npos) << c.name << ": " << answer.body;
    }
    // Nothing of them was stored: an honest result still goes in, ranked first.
    const auto stored = Submit("mallory", honest);
    EXPECT_EQ(stored.status, 201) << stored.body;
    EXPECT_EQ(stored.body["rank"], 1);
}

TEST_F(DailyBoardTest, PlayersRankByTotalAndTheAskingPlayerSeesTheirRank) {
    float weak = 0, strong = 0;
    const json easy = PlayedDecisions(MatchVariant::CallBreak, SeedOf(kToday), BotLevel::Easy, &weak);
    const json hard = PlayedDecisions(MatchVariant::CallBreak, SeedOf(kToday), BotLevel::Hard, &strong);
    ASSERT_NE(weak, strong);
    ASSERT_EQ(Submit("easy-player", easy).status, 201);
    ASSERT_EQ(Submit("hard-player", hard).status, 201);
    const auto board1 = board.Leaderboard("easy-player", kToday, "callbreak");
    ASSERT_EQ(board1.status, 200) << board1.body;
    ASSERT_EQ(board1.body["top"].size(), 2u);
    const std::string first = strong > weak ? "hard-player" : "easy-player";
    EXPECT_EQ(board1.body["top"][0]["playerId"], first);
    EXPECT_EQ(board1.body["you"]["rank"], first == "easy-player" ? 1 : 2);
    EXPECT_TRUE(board.Leaderboard("nobody", kToday, "callbreak").body["you"].is_null());
    // Yesterday's deal is another board; a day's seed is out once the day is.
    EXPECT_TRUE(board.Leaderboard("easy-player", kYesterday, "callbreak").body["top"].empty());
    EXPECT_EQ(board.Seed(kToday, "callbreak").body["seed"], SeedOf(kToday));
    EXPECT_EQ(board.Seed("2024-10-05", "callbreak").status, 403);
    EXPECT_EQ(board.Seed(kToday, "poker").status, 404);
}

// With the other seats' decisions sent, the rules check every decision at once; a
// result below the checked places is stored unchecked until the server's own Hard
// seats have replayed it, and removed when they do not give it; one that would take
// a checked place is replayed first. An earlier run's unchecked results are checked
// at the start.
TEST_F(DailyBoardTest, SentComputerDecisionsAreCheckedAgainstTheServersOwnSeats) {
    json honestOthers, forgedOthers, forgedYesterday;
    float honestTotal = 0;
    const json honest = PlayedDecisions(MatchVariant::CallBreak, SeedOf(kToday), BotLevel::Normal, &honestTotal, &honestOthers);
    // Every decision legal, but the other seats played Normal's rules instead of Hard's.
    const json forged =
        PlayedDecisions(MatchVariant::CallBreak, SeedOf(kToday), BotLevel::Normal, nullptr, &forgedOthers, BotLevel::Normal);
    const json forgedY = PlayedDecisions(MatchVariant::CallBreak, SeedOf(kYesterday), BotLevel::Normal, nullptr,
                                         &forgedYesterday, BotLevel::Normal);
    ASSERT_NE(forgedOthers, honestOthers);
    const auto post = [&](const std::string& who, const json& mine, const json& others, const std::string& date = kToday) {
        return board.Submit(who, date, "callbreak", json{{"decisions", mine}, {"others", others}}.dump());
    };

    // A computer seat's card it does not hold, and a list cut short: refused at once.
    json notHeld = honestOthers;
    for (json& d : notHeld)
        if (d.contains("card")) {
            d["card"] = json(honest).back()["card"];
            break;
        }
    json cut = honestOthers;
    cut.erase(cut.end() - 1);
    EXPECT_NE(post("mallory", honest, notHeld).body.dump().find("other seats' decision"), std::string::npos);
    EXPECT_EQ(post("mallory", honest, cut).status, 422);
    // Forged, where it would take the first place: replayed before it is stored.
    const auto first = post("mallory", forgedY, forgedYesterday, kYesterday);
    EXPECT_EQ(first.status, 422) << first.body;
    EXPECT_TRUE(board.Leaderboard("mallory", kYesterday, "callbreak").body["top"].empty());

    // The first place taken by a checked result; the forged one goes in unchecked, below it.
    std::string why;
    ASSERT_TRUE(store.Add(DailyEntry{kToday, "callbreak", "leader", 999, "1099", "[99.9]", "[]", 1}, why).value_or(false));
    const auto stored = post("mallory", forged, forgedOthers);
    ASSERT_EQ(stored.status, 201) << stored.body;
    EXPECT_EQ(stored.body["checked"], false);
    board.WaitForChecks();
    EXPECT_TRUE(board.Leaderboard("mallory", kToday, "callbreak").body["you"].is_null()) << "removed";
    // The honest one is checked, and its result is the one its decisions give.
    const auto again = post("mallory", honest, honestOthers);
    ASSERT_EQ(again.status, 201) << again.body;
    EXPECT_DOUBLE_EQ(again.body["total"].get<double>(), std::nearbyint(honestTotal * 10.0) / 10.0);
    board.WaitForChecks();
    const auto mine = board.Leaderboard("mallory", kToday, "callbreak").body["you"];
    EXPECT_EQ(mine["checked"], true) << mine;
    EXPECT_EQ(mine["rank"], 2);

    // Left unchecked by a run that stopped: one true, one forged.
    const auto honestEntry = store.RankOf(kToday, "callbreak", "mallory", why).value().value().first;
    DailyEntry kept = honestEntry, lied = honestEntry;
    kept.playerId = "kept";
    kept.checked = false;
    lied.playerId = "lied";
    lied.checked = false;
    lied.totalTenths += 10;
    ASSERT_TRUE(store.Add(kept, why).value_or(false));
    ASSERT_TRUE(store.Add(lied, why).value_or(false));
    DailyBoard restarted(&store, "a server secret", [this] { return clock; }, 1);
    restarted.WaitForChecks();
    EXPECT_EQ(store.RankOf(kToday, "callbreak", "kept", why).value().value().first.checked, true);
    EXPECT_FALSE(store.RankOf(kToday, "callbreak", "lied", why).value().has_value());
}

// Beside a result: the Hard seat's result in seat 0 on the same deals (the duplicate
// score) and the player's days in a row, either variant counting.
TEST_F(DailyBoardTest, AResultComesWithTheHardSeatsResultAndTheStreak) {
    float hardTotal = 0;
    PlayedDecisions(MatchVariant::CallBreak, SeedOf(kToday), BotLevel::Hard, &hardTotal);
    std::string why;
    const auto earlier = [&](const std::string& who, const std::string& date, const char* variant) {
        ASSERT_TRUE(store.Add(DailyEntry{date, variant, who, 10, "1010", "[1]", "[]", 1}, why).value_or(false)) << why;
    };
    earlier("sam", "2024-10-02", "callbreak");
    earlier("sam", kYesterday, "callbridge");
    earlier("sam", "2024-09-30", "callbreak");  // before a day missed
    earlier("yan", kYesterday, "callbreak");
    const auto before = board.Leaderboard("sam", kToday, "callbreak");
    ASSERT_EQ(before.status, 200) << before.body;
    EXPECT_EQ(before.body["streak"], 2) << "not played today yet: the streak up to yesterday";
    EXPECT_DOUBLE_EQ(before.body["hardSeat"]["total"].get<double>(), std::nearbyint(hardTotal * 10.0) / 10.0);
    EXPECT_EQ(before.body["hardSeat"]["rounds"].size(), 5u);

    const auto posted = Submit("sam", PlayedDecisions(MatchVariant::CallBreak, SeedOf(kToday), BotLevel::Normal));
    ASSERT_EQ(posted.status, 201) << posted.body;
    EXPECT_EQ(posted.body["streak"], 3);
    EXPECT_EQ(posted.body["hardSeat"], before.body["hardSeat"]);
    EXPECT_EQ(board.Leaderboard("sam", kToday, "callbreak").body["streak"], 3);
    EXPECT_EQ(board.Leaderboard("yan", kToday, "callbreak").body["streak"], 1);
    EXPECT_EQ(board.Leaderboard("nobody", kToday, "callbreak").body["streak"], 0);
    // Two days on, with nothing played yesterday: the streak is over.
    clock += 2 * 86400;
    EXPECT_EQ(board.Leaderboard("sam", "2024-10-06", "callbreak").body["streak"], 0);
}

// Both stores keep one entry per player and rank alike; PostgreSQL runs in a scratch server.
class DailyStoreOrder : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            postgres = std::make_unique<ScratchPostgres>();
            ASSERT_TRUE(postgres->Ok()) << postgres->Why();
        }
        store = OpenDailyStore(postgres ? postgres->Url() : "sqlite:" + (dir / "daily.sqlite").string(), why);
        ASSERT_NE(store, nullptr) << why;
    }
    ScratchFolder dir;
    std::unique_ptr<ScratchPostgres> postgres;
    std::string why;
    std::unique_ptr<DailyStore> store;
};

TEST_P(DailyStoreOrder, EqualTotalsRankByTheRoundScoresInRoundOrderThenByWhoCameFirst) {
    auto add = [&](const std::string& who, int64_t total, const std::string& key, int64_t at, bool added = true) {
        DailyEntry e{kToday, "callbreak", who, total, key, "[3.1]", "[]", at};
        EXPECT_EQ(store->Add(e, why), std::optional<bool>(added)) << who << ": " << why;
    };
    add("c", 50, "1010104010101010", 1);
    add("a", 50, "1030102010001000", 3);
    add("b", 50, "1030102010001000", 2);
    add("e", 50, "1030102010001000", 2);
    add("d", 60, "0990099009900990", 4);
    add("d", 90, "1090109010901090", 5, false);  // a second entry of the same day: the first stays
    const auto top = store->Top(kToday, "callbreak", 100, why);
    ASSERT_TRUE(top) << why;
    std::vector<std::string> order;
    for (const DailyEntry& e : *top) order.push_back(e.playerId);
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "e", "a", "c"}));
    EXPECT_EQ(top->front().totalTenths, 60);
    EXPECT_EQ(top->front().rounds, "[3.1]");
    for (size_t i = 0; i < order.size(); ++i) {
        const auto ranked = store->RankOf(kToday, "callbreak", order[i], why);
        ASSERT_TRUE(ranked && *ranked) << why;
        EXPECT_EQ((*ranked)->second, static_cast<int>(i) + 1) << order[i];
    }
    EXPECT_EQ(store->Top(kToday, "callbreak", 2, why)->size(), 2u);
    EXPECT_FALSE(store->RankOf(kToday, "callbridge", "d", why).value().has_value());

    // The entry at a place; unchecked entries listed, marked checked, removed.
    EXPECT_EQ(store->At(kToday, "callbreak", 2, why).value().value().playerId, "b");
    EXPECT_FALSE(store->At(kToday, "callbreak", 6, why).value().has_value());
    DailyEntry late{kToday, "callbreak", "f", 10, "1000", "[1]", "[]", 9, false};
    DailyEntry old{kYesterday, "callbreak", "g", 10, "1000", "[1]", "[]", 8, false};
    ASSERT_TRUE(store->Add(late, why).value_or(false)) << why;
    ASSERT_TRUE(store->Add(old, why).value_or(false)) << why;
    const auto unchecked = store->Unchecked(kYesterday, 10, why);
    ASSERT_TRUE(unchecked) << why;
    ASSERT_EQ(unchecked->size(), 2u);
    EXPECT_EQ((*unchecked)[0].playerId, "g") << "the oldest first";
    EXPECT_FALSE((*unchecked)[0].checked);
    EXPECT_EQ(store->Unchecked(kToday, 10, why)->size(), 1u);
    EXPECT_EQ(store->SetChecked(kToday, "callbreak", "f", why), std::optional<bool>(true));
    EXPECT_TRUE(store->RankOf(kToday, "callbreak", "f", why).value().value().first.checked);
    EXPECT_EQ(store->Remove(kYesterday, "callbreak", "g", why), std::optional<bool>(true));
    EXPECT_EQ(store->Remove(kYesterday, "callbreak", "g", why), std::optional<bool>(false));
    EXPECT_EQ(store->SetChecked(kYesterday, "callbreak", "g", why), std::optional<bool>(false));
    EXPECT_TRUE(store->Unchecked(kYesterday, 10, why)->empty());

    // The days a player played, latest first, each once, within the asked days.
    ASSERT_TRUE(store->Add(DailyEntry{kToday, "callbridge", "d", 1, "1000", "[]", "[]", 7}, why).value_or(false));
    ASSERT_TRUE(store->Add(DailyEntry{"2024-10-01", "callbreak", "d", 1, "1000", "[]", "[]", 7}, why).value_or(false));
    ASSERT_TRUE(store->Add(DailyEntry{"2024-09-01", "callbreak", "d", 1, "1000", "[]", "[]", 7}, why).value_or(false));
    EXPECT_EQ(store->DaysOf("d", "2024-09-15", kToday, why).value(), (std::vector<std::string>{kToday, "2024-10-01"}));
    EXPECT_EQ(store->DaysOf("d", "2024-09-01", "2024-10-01", why).value(),
              (std::vector<std::string>{"2024-10-01", "2024-09-01"}));
    EXPECT_TRUE(store->DaysOf("nobody", "2024-09-01", kToday, why).value().empty());
}

// Entries added from many threads at once (a player's two at the same moment among
// them): each player's first stays and the other is refused, and every stored entry
// ranks where the whole order puts it.
TEST_P(DailyStoreOrder, AddsFromManyThreadsAtOnceKeepOneEntryPerPlayerAndRankInOrder) {
    constexpr int kThreads = 8, kPlayers = 120;
    std::vector<std::vector<std::optional<bool>>> added(kThreads, std::vector<std::optional<bool>>(kPlayers));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::string threadWhy;
            // Threads t and t+4 add the same players (each its own total), in the same order.
            for (int p = t % 4; p < kPlayers; p += 4) {
                DailyEntry e{kToday, "callbreak", "p" + std::to_string(p), (p * 37) % 101, "1000",
                             "[" + std::to_string(t) + "]", "[]", p % 7};
                added[static_cast<size_t>(t)][static_cast<size_t>(p)] = store->Add(e, threadWhy);
            }
        });
    for (std::thread& t : threads) t.join();
    for (int p = 0; p < kPlayers; ++p) {
        const auto& first = added[static_cast<size_t>(p % 4)][static_cast<size_t>(p)];
        const auto& second = added[static_cast<size_t>(p % 4 + 4)][static_cast<size_t>(p)];
        ASSERT_TRUE(first && second) << p;
        EXPECT_NE(*first, *second) << "player " << p << ": exactly one of the two stays";
    }
    const auto all = store->Top(kToday, "callbreak", 1000, why);
    ASSERT_TRUE(all) << why;
    ASSERT_EQ(all->size(), static_cast<size_t>(kPlayers));
    for (size_t i = 0; i < all->size(); ++i) {
        const DailyEntry& e = (*all)[i];
        const int thread = std::stoi(e.rounds.substr(1));
        EXPECT_TRUE(added[static_cast<size_t>(thread)][static_cast<size_t>(std::stoi(e.playerId.substr(1)))].value());
        if (i > 0) {
            const DailyEntry& before = (*all)[i - 1];
            EXPECT_TRUE(std::tie(before.totalTenths, e.submittedAt, e.playerId) >
                        std::tie(e.totalTenths, before.submittedAt, before.playerId))
                << "place " << i + 1;
        }
        const auto ranked = store->RankOf(kToday, "callbreak", e.playerId, why);
        ASSERT_TRUE(ranked && *ranked) << why;
        EXPECT_EQ((*ranked)->second, static_cast<int>(i) + 1) << e.playerId;
    }
    // The first one removed: every other moves up one place. On PostgreSQL the ranks
    // also hold for a database whose entries came before the counts per total did.
    ASSERT_EQ(store->Remove(kToday, "callbreak", all->front().playerId, why), std::optional<bool>(true));
    auto movedUp = [&](DailyStore& reader) {
        for (size_t i : {size_t{1}, size_t{2}, all->size() / 2, all->size() - 1}) {
            const auto ranked = reader.RankOf(kToday, "callbreak", (*all)[i].playerId, why);
            ASSERT_TRUE(ranked && *ranked) << why;
            EXPECT_EQ((*ranked)->second, static_cast<int>(i)) << (*all)[i].playerId;
        }
    };
    movedUp(*store);
    if (!postgres) return;
    pg_conn* conn = ConnectPostgres(postgres->Url(), why);
    ASSERT_NE(conn, nullptr) << why;
    PQclear(PQexec(conn, "DROP TABLE daily_counts"));
    PQfinish(conn);
    const auto reopened = OpenDailyStore(postgres->Url(), why);
    ASSERT_NE(reopened, nullptr) << why;
    movedUp(*reopened);
}

// A file from before entries were checked later opens, every entry in it checked.
TEST(SqliteDailyStore, AnOlderFileGainsTheCheckedMark) {
    ScratchFolder dir;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "old.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE daily_entries(day TEXT NOT NULL, variant TEXT NOT NULL, player_id TEXT "
                               "NOT NULL, total_tenths INTEGER NOT NULL, round_key TEXT NOT NULL, rounds TEXT NOT NULL, "
                               "decisions TEXT NOT NULL, submitted_at INTEGER NOT NULL, PRIMARY KEY(day, variant, "
                               "player_id));"
                               "INSERT INTO daily_entries VALUES('2024-10-04', 'callbreak', 'p', 5, '1005', '[0.5]', "
                               "'[]', 1);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    SqliteDailyStore store(dir / "old.sqlite");
    ASSERT_TRUE(store.IsOpen()) << store.OpenError();
    std::string why;
    const auto own = store.RankOf(kToday, "callbreak", "p", why);
    ASSERT_TRUE(own && *own) << why;
    EXPECT_TRUE((*own)->first.checked);
    EXPECT_EQ((*own)->first.totalTenths, 5);
}

INSTANTIATE_TEST_SUITE_P(BothStores, DailyStoreOrder, ::testing::Values("sqlite", "postgresql"));

// Over HTTP: the routes need a ticket; a server without a daily secret says so.
TEST(DailyApi, ASubmissionOverHttpIsRankedAndAServerWithoutASecretHasNoBoard) {
    ScratchFolder dir;
    const std::string today = [] {
        const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
        const std::chrono::year_month_day ymd{days};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()));
        return std::string(text);
    }();
    ServerProcess server(dir.path, "sqlite:" + (dir / "server.sqlite").string(), json{{"dailySecret", "http secret"}});
    ASSERT_TRUE(server.Start()) << server.Log();
    ApiClient api(server.Port());
    const std::string ticket = api.Login("daily-device").body["sessionTicket"];
    const std::string path = "/v1/daily/" + today + "/callbreak";
    EXPECT_EQ(api.Get(path).status, 401);
    const ApiAnswer seed = api.Get(path, ticket);
    ASSERT_EQ(seed.status, 200) << seed.body;
    EXPECT_EQ(seed.body["seed"], DailySeed("http secret", today, "callbreak"));
    const json decisions = PlayedDecisions(MatchVariant::CallBreak, seed.body["seed"], BotLevel::Normal);
    const ApiAnswer posted = api.Post(path, json{{"decisions", decisions}}, ticket);
    EXPECT_EQ(posted.status, 201) << posted.body;
    EXPECT_EQ(api.Post(path, json{{"decisions", decisions}}, ticket).status, 409);
    const ApiAnswer board = api.Get(path + "/leaderboard", ticket);
    ASSERT_EQ(board.status, 200) << board.body;
    EXPECT_EQ(board.body["you"]["rank"], 1);
    EXPECT_EQ(server.Log().find("http secret"), std::string::npos) << "the secret is never logged";
    EXPECT_EQ(server.Stop(), 0);

    ServerProcess plain(dir.path, "sqlite:" + (dir / "plain.sqlite").string());
    ASSERT_TRUE(plain.Start()) << plain.Log();
    ApiClient other(plain.Port());
    const std::string t = other.Login("daily-device").body["sessionTicket"];
    EXPECT_EQ(other.Get(path, t).status, 503);
}
