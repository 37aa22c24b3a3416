/*
 * Keeps online tables as rows of online_tables, one row per code, over a single libpq connection.
 * Store calls take the mutex, go through Ready, which connects and makes the schema when needed,
 * and then run one statement through Exec. A database failure comes back as a value with its
 * reason in why, and a later call tries again. A batch save leaves alone the unfinished rows of a
 * different owner and reports their codes to the caller.
 */
#include "PostgresTableStore.h"

#include "StoreConnections.h"

#include <libpq-fe.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace {
// The statements can run again on a database that already has the table. The advisory lock makes
// servers that start together take turns; it ends with the transaction, and SET LOCAL also works
// only inside one. The ALTER lines bring a table made without those columns to the shape SaveAll
// writes.
constexpr const char* kPostgresTablesSchema = R"sql(
SET LOCAL client_min_messages = warning;
SELECT pg_advisory_xact_lock(727274002);
CREATE TABLE IF NOT EXISTS online_tables(
    code TEXT PRIMARY KEY,
    state TEXT NOT NULL,
    finished BOOLEAN NOT NULL DEFAULT FALSE,
    updated_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS online_tables_by_finished ON online_tables(finished, updated_at);
ALTER TABLE online_tables ADD COLUMN IF NOT EXISTS owner TEXT NOT NULL DEFAULT '';
ALTER TABLE online_tables ADD COLUMN IF NOT EXISTS players TEXT[] NOT NULL DEFAULT '{}';
ALTER TABLE online_tables ADD COLUMN IF NOT EXISTS quick TEXT NOT NULL DEFAULT '';
CREATE INDEX IF NOT EXISTS online_tables_by_player ON online_tables USING GIN(players) WHERE NOT finished;
CREATE INDEX IF NOT EXISTS online_tables_quick ON online_tables(quick) WHERE NOT finished AND quick <> '';
)sql";

using Result = PgResult;

// Columns are read by position, so a SELECT feeding this must list code, state, finished,
// updated_at in that order. Values arrive as text, a boolean as "t" or "f". Owner, players and
// quick are not filled in from the row.
StoredTable Row(PGresult* r, int i) {
    return StoredTable{PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), std::string(PQgetvalue(r, i, 2)) == "t",
                       std::stoll(PQgetvalue(r, i, 3))};
}
}  // namespace

// A failed connection does not stop construction: the reason stays in openError and the next call
// tries again.
PostgresTableStore::PostgresTableStore(std::string conninfo) : conninfo(std::move(conninfo)) {
    std::lock_guard lock(mutex);
    Ready(openError);
}

PostgresTableStore::~PostgresTableStore() { Drop(); }

void PostgresTableStore::Drop() {
    if (conn) PQfinish(conn);
    conn = nullptr;
}

bool PostgresTableStore::Ready(std::string& why) {
    // PQstatus tells what libpq last noticed and does not probe the server, so the call that meets
    // a broken connection fails and the following one reconnects.
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        Drop();
        conn = ConnectPostgres(conninfo, why);
        if (!conn) return false;
    }
    // The flag outlives a reconnect, so the schema is made once per store object; after a failure
    // it stays false and the next call tries again.
    if (!schemaReady) {
        if (!MakePostgresSchema(conn, kPostgresTablesSchema, why)) return false;
        schemaReady = true;
    }
    return true;
}

namespace {
// One statement with text parameters; null (and why) on failure.
Result Exec(pg_conn* conn, const char* sql, const std::vector<std::string>& params, std::string& why) {
    // These pointers borrow from params, and each text value ends at its first NUL.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p.c_str());
    Result result(PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // A null result means libpq could not even send the command or ran out of memory, so the
    // message has to come from the connection.
    ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    why = "Back-end store unavailable: " + PgMessage(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn));
    return nullptr;
}
}  // namespace

bool PostgresTableStore::SaveAll(const std::vector<StoredTable>& tables, std::vector<std::string>& lost,
                                 std::string& why) {
    if (tables.empty()) return true;
    // Built before the mutex is taken, to hold it for less time. Codes must be unique within a
    // batch, because PostgreSQL refuses an ON CONFLICT update that would touch one row twice.
    nlohmann::json rows = nlohmann::json::array();
    for (const StoredTable& t : tables)
        rows.push_back({{"code", t.code}, {"state", t.state}, {"finished", t.finished}, {"updated_at", t.updatedAt},
                        {"owner", t.owner}, {"players", t.players}, {"quick", t.quick}});
    std::lock_guard lock(mutex);
    if (!Ready(why)) return false;
    // One statement, one commit. A row another server owns is not touched (its
    // code is not returned), unless its match is over and the code is free again.
    Result r = Exec(conn,
                    "INSERT INTO online_tables(code, state, finished, updated_at, owner, players, quick) "
                    "SELECT code, state, finished, updated_at, owner, players, quick FROM jsonb_to_recordset($1::jsonb) "
                    "AS t(code TEXT, state TEXT, finished BOOLEAN, updated_at BIGINT, owner TEXT, players TEXT[], quick TEXT) "
                    "ON CONFLICT(code) DO UPDATE SET state = excluded.state, finished = excluded.finished, "
                    "updated_at = excluded.updated_at, owner = excluded.owner, players = excluded.players, "
                    "quick = excluded.quick WHERE online_tables.owner = excluded.owner OR online_tables.finished "
                    "RETURNING code",
                    {rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}, why);
    if (!r) return false;
    // RETURNING lists just the rows written. If A and B are sent and B is unfinished under another
    // owner, only A comes back; B is appended to lost and the call still returns true.
    std::set<std::string> saved;
    for (int i = 0; i < PQntuples(r.get()); ++i) saved.insert(PQgetvalue(r.get(), i, 0));
    for (const StoredTable& t : tables)
        if (!saved.count(t.code)) lost.push_back(t.code);
    return true;
}

std::optional<std::optional<StoredTable>> PostgresTableStore::Find(const std::string& code, std::string& why) {
    std::lock_guard lock(mutex);
    if (!Ready(why)) return std::nullopt;
    Result r = Exec(conn, "SELECT code, state, finished, updated_at FROM online_tables WHERE code = $1", {code}, why);
    if (!r) return std::nullopt;
    // A filled outer optional around an empty one says the query worked and found no such code; a
    // plain nullopt here would read as a failure.
    if (PQntuples(r.get()) == 0) return std::optional<StoredTable>();
    return std::optional<StoredTable>(Row(r.get(), 0));
}

std::optional<std::vector<StoredTable>> PostgresTableStore::Unfinished(std::string& why) {
    std::lock_guard lock(mutex);
    if (!Ready(why)) return std::nullopt;
    Result r = Exec(conn, "SELECT code, state, finished, updated_at FROM online_tables WHERE NOT finished ORDER BY code",
                    {}, why);
    if (!r) return std::nullopt;
    std::vector<StoredTable> tables;
    tables.reserve(static_cast<size_t>(PQntuples(r.get())));
    for (int i = 0; i < PQntuples(r.get()); ++i) tables.push_back(Row(r.get(), i));
    return tables;
}

// The bound is strict: with before = 1000, a finished row stamped 999 goes and one stamped 1000
// stays.
std::optional<int> PostgresTableStore::PruneFinished(int64_t before, std::string& why) {
    std::lock_guard lock(mutex);
    if (!Ready(why)) return std::nullopt;
    Result r = Exec(conn, "DELETE FROM online_tables WHERE finished AND updated_at < $1", {std::to_string(before)}, why);
    if (!r) return std::nullopt;
    return std::stoi(PQcmdTuples(r.get()));
}
