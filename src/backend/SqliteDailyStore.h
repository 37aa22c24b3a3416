#pragma once
#include <filesystem>
#include <mutex>

#include "DailyStore.h"

struct sqlite3;

// The daily leaderboards in a SQLite file (the server store's file: its own
// connection, WAL journal, synchronous=FULL, waiting out the other writer's lock).
class SqliteDailyStore : public DailyStore {
public:
    explicit SqliteDailyStore(const std::filesystem::path& file);
    ~SqliteDailyStore() override;
    SqliteDailyStore(const SqliteDailyStore&) = delete;
    SqliteDailyStore& operator=(const SqliteDailyStore&) = delete;

    bool IsOpen() const { return db != nullptr; }
    const std::string& OpenError() const { return openError; }

    std::optional<bool> Add(const DailyEntry& entry, std::string& why) override;
    std::optional<std::vector<DailyEntry>> Top(const std::string& date, const std::string& variant, int limit,
                                               std::string& why) override;
    std::optional<std::optional<std::pair<DailyEntry, int>>> RankOf(const std::string& date, const std::string& variant,
                                                                     const std::string& playerId,
                                                                     std::string& why) override;
    std::optional<std::optional<DailyEntry>> At(const std::string& date, const std::string& variant, int place,
                                                std::string& why) override;
    std::optional<bool> SetChecked(const std::string& date, const std::string& variant, const std::string& playerId,
                                   std::string& why) override;
    std::optional<bool> Remove(const std::string& date, const std::string& variant, const std::string& playerId,
                               std::string& why) override;
    std::optional<std::vector<std::string>> DaysOf(const std::string& playerId, const std::string& since,
                                                   const std::string& until, std::string& why) override;
    std::optional<std::vector<DailyEntry>> Unchecked(const std::string& since, int limit, std::string& why) override;

private:
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string openError;
};
