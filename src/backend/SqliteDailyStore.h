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

    CB_DAILY_STORE_CALLS

private:
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string openError;
};
