#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One online table as kept: its code, its state (a JSON text the table makes and
// reads back), whether its match is over, and when it last changed (Unix seconds).
struct StoredTable {
    std::string code;
    std::string state;
    bool finished = false;
    int64_t updatedAt = 0;
};

// Where callbreak-server keeps its online tables, beside the accounts (the same
// SQLite file or PostgreSQL database), so a table outlives its server process.
// Safe to call from many threads at once. Every call is durable when it
// returns true; on false why tells and nothing changed.
class TableStore {
public:
    virtual ~TableStore() = default;
    // Inserts or replaces the table under its code.
    virtual bool Save(const StoredTable& table, std::string& why) = 0;
    // One table, or nullopt inside when no table has that code.
    virtual std::optional<std::optional<StoredTable>> Find(const std::string& code, std::string& why) = 0;
    // Every table whose match is not over.
    virtual std::optional<std::vector<StoredTable>> Unfinished(std::string& why) = 0;
    // Deletes finished tables last changed before the time; how many went.
    virtual std::optional<int> PruneFinished(int64_t before, std::string& why) = 0;
};

// The table store of a --db address ("sqlite:PATH" or "postgresql://..."); null
// with why when it cannot be opened.
std::unique_ptr<TableStore> OpenTableStore(const std::string& address, std::string& why);
