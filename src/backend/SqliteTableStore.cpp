/*
 * Stores online tables as rows of one SQLite table and picks the store implementation for an
 * address. The constructor opens the file and checks the table's columns, leaving db null and
 * openError set when either fails; every later operation then reports failure through why. Each
 * operation holds the mutex from its check of db to its last use of the connection, so calls from
 * several threads take turns.
 */
#include "SqliteTableStore.h"

#include <sqlite3.h>

#include "OpenServerStore.h"
#include "PostgresTableStore.h"
#include "SqliteStatement.h"
#include "StoreConnections.h"

namespace {
// The index has finished first and updated_at second, which suits both the listing by finished and
// the pruning by finished plus an age limit.
constexpr const char* kSqliteTablesSchema = R"sql(
CREATE TABLE IF NOT EXISTS online_tables(
    code TEXT PRIMARY KEY,
    state TEXT NOT NULL,
    finished INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS online_tables_by_finished ON online_tables(finished, updated_at);
)sql";

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// SQLite keeps only the latest error of a connection, so this must run before any further call on
// db, such as a ROLLBACK.
std::string Failed(sqlite3* db, const std::string& what) {
    return "Back-end store unavailable: " + what + ": " + (db ? sqlite3_errmsg(db) : "the store is not open");
}

// Reads by position: the SELECT must list code, state, finished, updated_at in that order.
StoredTable Row(const SqliteStatement& row) {
    return StoredTable{row.Text(0), row.Text(1), row.Int(2) != 0, row.Int(3)};
}
}  // namespace

SqliteTableStore::SqliteTableStore(const std::filesystem::path& file) {
    // The account store's writer holds the lock now and then.
    db = OpenSqliteFile(file, true, 5000, kSqliteTablesSchema, openError);
    if (!db) return;
    {
        // CREATE TABLE IF NOT EXISTS leaves an older table as it is, so preparing this query finds
        // a missing column now instead of at the first save. LIMIT 0 means no row is wanted.
        SqliteStatement probe(db, "SELECT code, state, finished, updated_at FROM online_tables LIMIT 0");
        if (!probe.Prepared()) openError = "the file holds an online_tables table of another shape";
    }
    if (!openError.empty()) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

SqliteTableStore::~SqliteTableStore() {
    if (db) sqlite3_close_v2(db);
}

// All or nothing: one failed row rolls back the whole batch. A code that occurs twice in the batch
// ends with the later entry's values, as the second insert turns into an update.
bool SqliteTableStore::SaveAll(const std::vector<StoredTable>& tables, std::vector<std::string>&, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), false;
    if (tables.empty()) return true;
    // One transaction: one write to disk for the whole batch. One server per file,
    // so the owner is not checked.
    if (!Exec(db, "BEGIN IMMEDIATE")) return why = Failed(db, "saving tables"), false;
    SqliteStatement save(db,
                         "INSERT INTO online_tables(code, state, finished, updated_at) VALUES(?1, ?2, ?3, ?4) "
                         "ON CONFLICT(code) DO UPDATE SET state = excluded.state, finished = excluded.finished, "
                         "updated_at = excluded.updated_at");
    for (const StoredTable& table : tables) {
        save.Bind(1, table.code).Bind(2, table.state).Bind(3, int64_t{table.finished ? 1 : 0}).Bind(4, table.updatedAt);
        if (save.Step() != SQLITE_DONE) {
            why = Failed(db, "saving a table");
            Exec(db, "ROLLBACK");
            return false;
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        save.Reset();
    }
    if (!Exec(db, "COMMIT")) {
        why = Failed(db, "saving tables");
        Exec(db, "ROLLBACK");
        return false;
    }
    return true;
}

// The outer optional is empty on failure, with why set; the inner one is empty when the read
// worked but no row has this code.
std::optional<std::optional<StoredTable>> SqliteTableStore::Find(const std::string& code, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement find(db, "SELECT code, state, finished, updated_at FROM online_tables WHERE code = ?1");
    int rc = find.Bind(1, code).Step();
    if (rc == SQLITE_ROW) return std::optional<StoredTable>(Row(find));
    if (rc == SQLITE_DONE) return std::optional<StoredTable>();
    why = Failed(db, "reading a table");
    return std::nullopt;
}

std::optional<std::vector<StoredTable>> SqliteTableStore::Unfinished(std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement list(db,
                         "SELECT code, state, finished, updated_at FROM online_tables WHERE finished = 0 ORDER BY code");
    std::vector<StoredTable> tables;
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) tables.push_back(Row(list));
    // An error partway drops the rows already read, so a caller never takes a partial list for the
    // full one.
    if (rc != SQLITE_DONE) return why = Failed(db, "reading the tables"), std::nullopt;
    return tables;
}

// The limit is exclusive: with before = 1000, a finished table updated at 999 goes and one updated
// at 1000 stays. Returns the number of rows deleted.
std::optional<int> SqliteTableStore::PruneFinished(int64_t before, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement prune(db, "DELETE FROM online_tables WHERE finished = 1 AND updated_at < ?1");
    if (prune.Bind(1, before).Step() != SQLITE_DONE) return why = Failed(db, "deleting tables"), std::nullopt;
    return sqlite3_changes(db);
}

std::unique_ptr<TableStore> OpenTableStore(const std::string& address, std::string& why) {
    const std::string kind = StoreKind(address);
    if (kind == "sqlite") {
        // Drops the seven characters of "sqlite:", so sqlite:tables.db opens tables.db; the
        // PostgreSQL store gets its address whole.
        auto store = std::make_unique<SqliteTableStore>(address.substr(7));
        if (store->IsOpen()) return store;
        why = store->OpenError();
        return nullptr;
    }
    if (kind == "postgresql") {
        auto store = std::make_unique<PostgresTableStore>(address);
        if (store->IsOpen()) return store;
        why = store->OpenError();
        return nullptr;
    }
    why = "not a store address (sqlite:PATH or postgresql://...)";
    return nullptr;
}
