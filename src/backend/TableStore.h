#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One online table as kept: its code, its state (a JSON text the table makes and
// reads back), whether its match is over, and when it last changed (Unix seconds).
// With several servers on one store: the server that referees it (empty: this
// server alone), the players seated there and the variant it takes quick-match
// players for (empty: none), so another server finds a player's table.
struct StoredTable {
    StoredTable() = default;
    StoredTable(std::string code, std::string state, bool finished, int64_t updatedAt)
        : code(std::move(code)), state(std::move(state)), finished(finished), updatedAt(updatedAt) {}

    std::string code;
    std::string state;
    bool finished = false;
    int64_t updatedAt = 0;
    std::string owner;
    std::vector<std::string> players;
    std::string quick;
};

// Where callbreak-server keeps its online tables, beside the accounts (the same
// SQLite file or PostgreSQL database), so a table outlives its server process.
// Safe to call from many threads at once. Every call is durable when it
// returns true; on false why tells and nothing changed.
class TableStore {
public:
    virtual ~TableStore() = default;
    // Inserts or replaces each table under its code, all in one durable write. A
    // table kept under another owner (and not finished) is left as it is and its
    // code goes to lost: that server referees it now. False with why: nothing saved.
    virtual bool SaveAll(const std::vector<StoredTable>& tables, std::vector<std::string>& lost,
                         std::string& why) = 0;
    // One table; false with why when it was not saved (another owner keeps it, say).
    bool Save(const StoredTable& table, std::string& why) {
        std::vector<std::string> lost;
        if (!SaveAll({table}, lost, why)) return false;
        if (lost.empty()) return true;
        why = "table " + table.code + " is kept by another server";
        return false;
    }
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
