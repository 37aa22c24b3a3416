#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/MatchJournal.h"

// The daily deal on the device: one match per variant and UTC day against three Hard
// seats, no entry fee, from the day's seed (the server's, fetched while online: ranked;
// otherwise worked out from the date alone: unranked). What the device knows of it
// lives in daily-deals.json in the data folder, replaced atomically: the server's seeds
// by day, and per day and variant the match started, its result, the Hard seat's
// result on the same deals, and for a ranked match its decisions until the server
// has taken them (the queue of submissions, sent oldest first).
class DailyDeal {
public:
    static constexpr const char* FileName = "daily-deals.json";
    static constexpr const char* CallBreak = "callbreak";
    static constexpr const char* CallBridge = "callbridge";
    // Days kept in the file (a streak longer than that counts from the server).
    static constexpr int KeptDays = 400;

    struct Score {
        float total = 0;
        std::vector<float> rounds;
    };
    struct Entry {
        std::string date, variant;
        uint64_t seed = 0;
        bool ranked = false;
        std::string matchId;  // the journal's id
        bool finished = false;
        bool left = false;  // the player left the match: the day's deal is spent, without a result
        Score you;
        std::optional<Score> hard;  // the Hard seat in seat 0 on the same deals
        // A ranked match's submission ({"decisions", "others"}) until the server took it.
        nlohmann::json submission;
        bool sent = false;
        std::string refused;        // why the server refused the submission (it is not sent again)
        std::optional<int> rank;    // the server's rank of the result, once known
        int serverStreak = 0;
    };
    struct State {
        std::map<std::string, uint64_t> seeds;  // "DATE/variant" -> the server's seed
        std::vector<Entry> entries;             // oldest first
    };

    static std::filesystem::path File();
    // The state in the data folder; a file that does not read is set aside (with an
    // error line) and an empty state returned.
    static State Load();
    static bool Save(const State& state);

    // Today's UTC date (Device::Now) as YYYY-MM-DD; `daysBack` days earlier.
    static std::string Today(int daysBack = 0);
    static std::string Key(const std::string& date, const std::string& variant) { return date + "/" + variant; }
    static Entry* Find(State& state, const std::string& date, const std::string& variant);
    static const Entry* Find(const State& state, const std::string& date, const std::string& variant);
    // The days in a row up to today (or up to yesterday when today has no match yet)
    // with a daily match finished, of any variant.
    static int Streak(const State& state);

    // The journal of a new daily match (the table starts it from the seed, against
    // three Hard seats, without a fee); the state gains its entry, so the day's deal
    // cannot be started twice.
    static MatchJournalData Begin(State& state, const std::string& variant, const std::string& date, uint64_t seed,
                                  bool ranked);
    // Takes a finished daily match from its journal: replays its decisions into a
    // fresh match of its seed, keeps seat 0's result and, when ranked, the submission.
    // False (with why) when the journal is not a finished daily match or was taken already.
    static bool Record(State& state, const MatchJournalData& journal, std::string& why);
    // The player left the daily match of this journal.
    static void Left(State& state, const MatchJournalData& journal);
    // The oldest ranked result the server has not taken yet.
    static Entry* NextToSend(State& state);

    // The server's answer to a submission or a leaderboard request ("hardSeat",
    // "streak", the player's rank) noted in the entry.
    static void TakeAnswer(Entry& entry, const nlohmann::json& answer);
    static std::optional<Score> ScoreOf(const nlohmann::json& value);

    // The line under a variant's row: not played, in progress, or the result beside
    // the Hard seat's.
    static std::string StatusLine(const Entry* entry);
    static std::string ScoreText(float points);
    static std::string VariantTitle(const std::string& variant);
};
