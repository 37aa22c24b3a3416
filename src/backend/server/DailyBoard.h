#pragma once
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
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
//
// A submission may also carry the computer seats' decisions as the device saw them.
// Then the match is replayed from all of them (the rules still check every one) and,
// unless the result would take one of the first `checkedPlaces` places, stored at once
// as unchecked; a worker then replays seat 0's decisions against its own Hard seats
// and removes the entry when they do not give the stored result. A result that would reach those places is checked before it
// is stored, so they only ever hold checked results (entries are only removed below them).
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
    DailyBoard(DailyStore* store, std::string secret, std::function<int64_t()> now = {}, int checkedPlaces = 100);
    ~DailyBoard();
    DailyBoard(const DailyBoard&) = delete;
    DailyBoard& operator=(const DailyBoard&) = delete;

    // GET /v1/daily/{date}/{variant}: the seed of today's or an earlier day's deal.
    Answer Seed(const std::string& date, const std::string& variant) const;
    // POST /v1/daily/{date}/{variant} with {"decisions":[{"call":N} | {"card":"H_10"}, ...]},
    // for today or yesterday (a match finished offline is sent when the server is back);
    // optionally "others": the other seats' decisions in the order they were made.
    Answer Submit(const std::string& playerId, const std::string& date, const std::string& variant,
                  const std::string& body);
    // GET /v1/daily/{date}/{variant}/leaderboard: the top 100 and the asking player's rank.
    // Beside them (and beside a stored result): "hardSeat", the result a Hard seat gets in
    // seat 0 on the same deals against the same seats (the duplicate score), and "streak",
    // the days in a row the player has played a daily deal up to that day (or up to the
    // day before, when that day has no result of theirs yet).
    Answer Leaderboard(const std::string& playerId, const std::string& date, const std::string& variant);

    // Seat 0's decisions against three Hard seats on the seed: the result, or nullopt
    // with why when the rules refuse a decision or the decisions do not end the match.
    // memo: the Hard seats' remembered choices (the same seats play every replay of a
    // deal, so what they chose at a view they choose again).
    static std::optional<Result> Replay(MatchVariant variant, uint64_t seed, const std::vector<MatchDecision>& decisions,
                                        std::string& why, ChoiceMemo* memo = nullptr);
    // The same match with the other seats' decisions given (in the order they come).
    static std::optional<Result> ReplayGiven(MatchVariant variant, uint64_t seed,
                                             const std::vector<MatchDecision>& decisions,
                                             const std::vector<MatchDecision>& others, std::string& why);
    // Waits until every unchecked entry known now has been checked (for tests and benches).
    void WaitForChecks();
    // A Hard seat in seat 0 against three Hard seats on the seed (the duplicate score).
    static Result HardSeat(MatchVariant variant, uint64_t seed, ChoiceMemo* memo = nullptr);
    // A date as YYYY-MM-DD: its day number since 1970-01-01, or nullopt.
    static std::optional<int64_t> DayOf(const std::string& date);

private:
    DailyStore* store;
    std::string secret;
    std::function<int64_t()> now;

    int checkedPlaces;
    // One memo per day and variant still taking results (today's and yesterday's).
    std::mutex memoMutex;
    std::map<std::string, std::unique_ptr<ChoiceMemo>> memos;
    // Per day and variant, the last checked place's entry as last read: places only
    // ever fill with better results, so an entry below it is below the place now.
    std::map<std::string, DailyEntry> lastPlaces;
    // Per day and variant, the Hard seat's result in seat 0.
    std::map<std::string, Result> hardSeats;
    // The checker's queue of unchecked entries.
    std::mutex queueMutex;
    std::condition_variable queued;
    std::condition_variable drained;
    std::deque<DailyEntry> unchecked;
    int checking = 0;
    bool stopping = false;
    // A quarter of the machine's cores (at least one) replay unchecked entries.
    std::vector<std::thread> checkers;

    void CheckLoop();
    // Replays the entry's decisions against the Hard seats: true when they give its result.
    bool CheckEntry(const DailyEntry& entry, std::string& why);

    int64_t Today() const;
    ChoiceMemo* MemoOf(const std::string& date, const std::string& variant);
    nlohmann::json HardSeatJson(const std::string& date, const std::string& variant);
    // The player's streak up to date (see Leaderboard); nullopt with why when the store fails.
    std::optional<int> StreakOf(const std::string& playerId, const std::string& date, std::string& why);
    // An error answer, or nullopt when the date and variant name a deal of the past or today.
    std::optional<Answer> CheckDeal(const std::string& date, const std::string& variant) const;
};
