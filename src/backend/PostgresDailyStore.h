#pragma once
#include <mutex>
#include <string>

#include "DailyStore.h"

struct pg_conn;

// The daily leaderboards in a PostgreSQL database (one libpq connection of its own,
// reopened at its next use when it breaks), shared by every server on it.
class PostgresDailyStore : public DailyStore {
public:
    explicit PostgresDailyStore(std::string conninfo);
    ~PostgresDailyStore() override;
    PostgresDailyStore(const PostgresDailyStore&) = delete;
    PostgresDailyStore& operator=(const PostgresDailyStore&) = delete;

    bool IsOpen() const { return schemaReady; }
    const std::string& OpenError() const { return openError; }

    std::optional<bool> Add(const DailyEntry& entry, std::string& why) override;
    std::optional<std::vector<DailyEntry>> Top(const std::string& date, const std::string& variant, int limit,
                                               std::string& why) override;
    std::optional<std::optional<std::pair<DailyEntry, int>>> RankOf(const std::string& date, const std::string& variant,
                                                                     const std::string& playerId,
                                                                     std::string& why) override;

private:
    bool Ready(std::string& why);

    std::mutex mutex;
    std::string conninfo;
    pg_conn* conn = nullptr;
    bool schemaReady = false;
    std::string openError;
};
