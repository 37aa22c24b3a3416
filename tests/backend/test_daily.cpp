// The daily deal's leaderboard: results worked out by the server from the decisions,
// forged submissions refused, one entry per player, ranked by total then rounds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ScratchPostgres.h"
#include "ServerHarness.h"
#include "backend/SqliteDailyStore.h"
#include "backend/server/DailyBoard.h"
#include "players/MatchBot.h"
#include "seal/Digest.h"

using nlohmann::json;

namespace {

constexpr int64_t kDay = 20000;  // 2024-10-04
const std::string kToday = "2024-10-04", kYesterday = "2024-10-03";

// Seat 0's decisions of a whole match on the seed, seat 0 played at `level`
// against three Hard seats (as the game's daily match is).
json PlayedDecisions(MatchVariant variant, uint64_t seed, BotLevel level, float* total = nullptr) {
    MatchRules rules;
    rules.variant = variant;
    Match match(rules, seed);
    MatchBot player(level, 0);
    std::array<MatchBot, 3> bots{MatchBot(BotLevel::Hard, 1), MatchBot(BotLevel::Hard, 2), MatchBot(BotLevel::Hard, 3)};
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
        if (seat == 0)
            decisions.push_back(d.kind == MatchDecision::Kind::Call ? json{{"call", d.value}} : json{{"card", Cards::Name(d.value)}});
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
    DailyBoard board{&store, "a server secret", [this] { return clock; }};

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

// Both stores keep one entry per player and rank alike; PostgreSQL runs in a scratch server.
class DailyStoreOrder : public ::testing::TestWithParam<std::string> {};

TEST_P(DailyStoreOrder, EqualTotalsRankByTheRoundScoresInRoundOrderThenByWhoCameFirst) {
    ScratchFolder dir;
    std::unique_ptr<ScratchPostgres> postgres;
    if (GetParam() == "postgresql") {
        postgres = std::make_unique<ScratchPostgres>();
        ASSERT_TRUE(postgres->Ok()) << postgres->Why();
    }
    std::string why;
    const auto store = OpenDailyStore(postgres ? postgres->Url() : "sqlite:" + (dir / "daily.sqlite").string(), why);
    ASSERT_NE(store, nullptr) << why;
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
