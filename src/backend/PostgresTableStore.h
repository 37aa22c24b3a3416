#pragma once
#include <mutex>
#include <string>

#include "TableStore.h"

struct pg_conn;

// The online tables in a PostgreSQL database (one libpq connection of its own,
// reopened at its next use when it breaks), shared by every server on it.
class PostgresTableStore : public TableStore {
public:
    explicit PostgresTableStore(std::string conninfo);
    ~PostgresTableStore() override;
    PostgresTableStore(const PostgresTableStore&) = delete;
    PostgresTableStore& operator=(const PostgresTableStore&) = delete;

    bool IsOpen() const { return schemaReady; }
    const std::string& OpenError() const { return openError; }

    bool SaveAll(const std::vector<StoredTable>& tables, std::vector<std::string>& lost, std::string& why) override;
    std::optional<std::optional<StoredTable>> Find(const std::string& code, std::string& why) override;
    std::optional<std::vector<StoredTable>> Unfinished(std::string& why) override;
    std::optional<int> PruneFinished(int64_t before, std::string& why) override;

private:
    bool Ready(std::string& why);
    void Drop();

    std::mutex mutex;
    std::string conninfo;
    pg_conn* conn = nullptr;
    bool schemaReady = false;
    std::string openError;
};
