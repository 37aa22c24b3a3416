#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One player's result of a day's deal, as the server worked it out from the
// player's decisions: the total and the round scores in tenths of a point, the
// decisions as submitted (JSON) and when it was stored.
struct DailyEntry {
    std::string date;     // YYYY-MM-DD (UTC)
    std::string variant;  // "callbreak" or "callbridge"
    std::string playerId;
    int64_t totalTenths = 0;
    // The round scores as fixed-width text ("1030" is 3.0: tenths + 1000, four digits
    // each), so that ordering the text orders by round 1, then round 2, ...
    std::string roundKey;
    std::string rounds;     // the round scores as a JSON array
    std::string decisions;  // the submitted decisions (JSON)
    int64_t submittedAt = 0;
    // False while the computer seats' decisions the player sent are not yet checked
    // against the server's own (the result was worked out from them).
    bool checked = true;
};

// Where callbreak-server keeps the daily leaderboards, beside the accounts. One entry
// per player, day and variant. Safe to call from many threads at once; every call is
// durable when it returns; on nullopt why tells and nothing changed.
class DailyStore {
public:
    virtual ~DailyStore() = default;
    // Stores the entry: true; false when the player already has one for that day and
    // variant (the first stays).
    virtual std::optional<bool> Add(const DailyEntry& entry, std::string& why) = 0;
    // The best `limit` entries of a day and variant: the highest total first, then the
    // higher round scores in round order, then the earlier submission (their
    // decisions left empty: a leaderboard does not show them).
    virtual std::optional<std::vector<DailyEntry>> Top(const std::string& date, const std::string& variant, int limit,
                                                       std::string& why) = 0;
    // The player's entry and its rank (1 = first) in that order; nullopt inside when none.
    virtual std::optional<std::optional<std::pair<DailyEntry, int>>> RankOf(const std::string& date,
                                                                             const std::string& variant,
                                                                             const std::string& playerId,
                                                                             std::string& why) = 0;
    // The entry at a place (1 = first) of a day and variant; nullopt inside when fewer.
    virtual std::optional<std::optional<DailyEntry>> At(const std::string& date, const std::string& variant, int place,
                                                        std::string& why) = 0;
    // Marks a player's entry checked; false when there is none.
    virtual std::optional<bool> SetChecked(const std::string& date, const std::string& variant,
                                           const std::string& playerId, std::string& why) = 0;
    // Removes a player's entry; false when there is none.
    virtual std::optional<bool> Remove(const std::string& date, const std::string& variant, const std::string& playerId,
                                       std::string& why) = 0;
    // The days from `since` to `until` (YYYY-MM-DD, both included) on which the player has
    // an entry of either variant, the latest first, each once.
    virtual std::optional<std::vector<std::string>> DaysOf(const std::string& playerId, const std::string& since,
                                                           const std::string& until, std::string& why) = 0;
    // Up to limit unchecked entries of the days from `since` (YYYY-MM-DD) on, the oldest first.
    virtual std::optional<std::vector<DailyEntry>> Unchecked(const std::string& since, int limit, std::string& why) = 0;
};

// The calls above as each store declares its overrides of them.
#define CB_DAILY_STORE_CALLS                                                                                        \
    std::optional<bool> Add(const DailyEntry& entry, std::string& why) override;                                    \
    std::optional<std::vector<DailyEntry>> Top(const std::string& date, const std::string& variant, int limit,      \
                                               std::string& why) override;                                          \
    std::optional<std::optional<std::pair<DailyEntry, int>>> RankOf(                                                \
        const std::string& date, const std::string& variant, const std::string& playerId, std::string& why) override; \
    std::optional<std::optional<DailyEntry>> At(const std::string& date, const std::string& variant, int place,     \
                                                std::string& why) override;                                         \
    std::optional<bool> SetChecked(const std::string& date, const std::string& variant, const std::string& playerId, \
                                   std::string& why) override;                                                      \
    std::optional<bool> Remove(const std::string& date, const std::string& variant, const std::string& playerId,    \
                               std::string& why) override;                                                          \
    std::optional<std::vector<std::string>> DaysOf(const std::string& playerId, const std::string& since,           \
                                                   const std::string& until, std::string& why) override;            \
    std::optional<std::vector<DailyEntry>> Unchecked(const std::string& since, int limit, std::string& why) override;

// The daily store of a --db address ("sqlite:PATH" or "postgresql://..."); null with
// why when it cannot be opened.
std::unique_ptr<DailyStore> OpenDailyStore(const std::string& address, std::string& why);
