#pragma once
#include <filesystem>
#include <mutex>

#include "TableStore.h"

struct sqlite3;

// The online tables in a SQLite file (the server store's file: its own connection,
// WAL journal, synchronous=FULL, waiting out the other writer's lock).
class SqliteTableStore : public TableStore {
public:
    explicit SqliteTableStore(const std::filesystem::path& file);
    ~SqliteTableStore() override;
    SqliteTableStore(const SqliteTableStore&) = delete;
    SqliteTableStore& operator=(const SqliteTableStore&) = delete;

    bool IsOpen() const { return db != nullptr; }
    const std::string& OpenError() const { return openError; }

    bool SaveAll(const std::vector<StoredTable>& tables, std::vector<std::string>& lost, std::string& why) override;
    std::optional<std::optional<StoredTable>> Find(const std::string& code, std::string& why) override;
    std::optional<std::vector<StoredTable>> Unfinished(std::string& why) override;
    std::optional<int> PruneFinished(int64_t before, std::string& why) override;

private:
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string openError;
};
