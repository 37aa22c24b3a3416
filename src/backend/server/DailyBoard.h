#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/DailyStore.h"
#include "game/Match.h"
#include "players/ChoiceMemo.h"

// The daily deal's leaderboard: one seed per UTC day and variant (DailySeed under the
// server's secret); a player submits the decisions of seat 0 (not a score) and the
// server plays them into its own Match against three Hard seats, refusing a decision
// the rules refuse or a match the decisions do not finish; the score it works out is
// stored once per player, day and variant. Answers are a status and a JSON body.
class DailyBoard {
public:
    struct Answer {
        int status = 200;
        nlohmann::json body;
    };
    // The player's result on a day's deal.
    struct Result {
        float total = 0;
        std::vector<float> rounds;  // seat 0's score of each round
    };

    // now: Unix seconds (the day is now's UTC date).
    DailyBoard(DailyStore* store, std::string secret, std::function<int64_t()> now = {});

    // GET /v1/daily/{date}/{variant}: the seed of today's or an earlier day's deal.
    Answer Seed(const std::string& date, const std::string& variant) const;
    // POST /v1/daily/{date}/{variant} with {"decisions":[{"call":N} | {"card":"H_10"}, ...]},
    // for today or yesterday (a match finished offline is sent when the server is back).
    Answer Submit(const std::string& playerId, const std::string& date, const std::string& variant,
                  const std::string& body);
    // GET /v1/daily/{date}/{variant}/leaderboard: the top 100 and the asking player's rank.
    Answer Leaderboard(const std::string& playerId, const std::string& date, const std::string& variant) const;

    // Seat 0's decisions against three Hard seats on the seed: the result, or nullopt
    // with why when the rules refuse a decision or the decisions do not end the match.
    // memo: the Hard seats' remembered choices (the same seats play every replay of a
    // deal, so what they chose at a view they choose again).
    static std::optional<Result> Replay(MatchVariant variant, uint64_t seed, const std::vector<MatchDecision>& decisions,
                                        std::string& why, ChoiceMemo* memo = nullptr);
    // A date as YYYY-MM-DD: its day number since 1970-01-01, or nullopt.
    static std::optional<int64_t> DayOf(const std::string& date);

private:
    DailyStore* store;
    std::string secret;
    std::function<int64_t()> now;

    // One memo per day and variant still taking results (today's and yesterday's).
    std::mutex memoMutex;
    std::map<std::string, std::unique_ptr<ChoiceMemo>> memos;

    int64_t Today() const;
    ChoiceMemo* MemoOf(const std::string& date, const std::string& variant);
    // An error answer, or nullopt when the date and variant name a deal of the past or today.
    std::optional<Answer> CheckDeal(const std::string& date, const std::string& variant) const;
};
