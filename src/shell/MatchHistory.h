#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// One finished match as the history keeps it.
struct HistoryRound {
    int round = 0;
    std::array<int, 4> calls{-1, -1, -1, -1};  // -1: no calls that round (Call Bridge's first)
    std::array<int, 4> tricks{0, 0, 0, 0};
    std::array<float, 4> scores{0, 0, 0, 0};
};

struct HistoryMatch {
    std::string key;         // the match's own id (its journal's), so a match is stored once
    std::string finishedAt;  // UTC, "2026-12-23T17:30:00Z"
    std::string variant;     // "callbreak" or "callbridge"
    std::string levels;      // the bot levels, "normal,normal,normal"
    uint64_t seed = 0;
    std::array<float, 4> totals{0, 0, 0, 0};
    int winner = -1;
    std::vector<HistoryRound> rounds;
};

// How the human plays one variant against one set of bot levels; every number is
// one query over the stored matches.
struct HistoryStats {
    std::string variant;
    std::string levels;
    int played = 0;
    int won = 0;
    double winRate = 0;  // won / played, 0 with no match
    int currentStreak = 0;
    int bestStreak = 0;
    std::optional<float> bestTotal;
    int roundsCalled = 0;  // rounds in which the human called
    int made = 0;          // ... and took at least its call
    int exact = 0;         // ... and took exactly its call
    std::vector<float> lastTotals;  // the human's totals of the last 20 matches, oldest first
};

// Every finished match in an SQLite file of the data folder, one transaction each.
// The page has no SQLite: its build keeps the matches in a JSON file instead
// (src/web/WebMatchHistory.cpp, counted by HistoryFile).
class MatchHistory {
public:
#ifdef CB_BROWSER_BUILD
    static constexpr const char* FileName = "history.json";
#else
    static constexpr const char* FileName = "history.sqlite";
#endif
    static std::filesystem::path DefaultFile();

    explicit MatchHistory(std::filesystem::path file, bool create = true);
    ~MatchHistory();
    MatchHistory(const MatchHistory&) = delete;
    MatchHistory& operator=(const MatchHistory&) = delete;

#ifdef CB_BROWSER_BUILD
    bool IsOpen() const { return open; }
#else
    bool IsOpen() const { return db != nullptr; }
#endif
    const std::string& Error() const { return error; }

    // Stores the match with its rounds in one transaction; a match whose key is
    // already stored is left as it is. False (with Error()) on failure.
    bool Add(const HistoryMatch& match);
    // One group per variant and levels, Call Break first.
    std::vector<HistoryStats> Stats();
    int MatchCount();

    // UTC now in the stored form.
    static std::string NowUtc();

private:
    std::filesystem::path file;
    std::string error;
#ifdef CB_BROWSER_BUILD
    bool open = false;
    std::vector<HistoryMatch> matches;  // oldest first
#else
    bool Exec(const char* sql);
    sqlite3* db = nullptr;
#endif
};
