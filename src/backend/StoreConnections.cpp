/*
 * Opens the back-end stores' SQLite and PostgreSQL connections and prepares them before a caller
 * sees them. Each opener returns a ready connection, which the caller then owns and must close, or
 * null with the reason in why and nothing left open. The schema for PostgreSQL is a separate step
 * on a connection that is already up.
 */
#include "StoreConnections.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {
bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string Unavailable(const char* message) {
    std::string text = message ? message : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return "Back-end store unavailable: " + text;
}

bool Succeeded(PGresult* result) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}
}  // namespace

sqlite3* OpenSqliteFile(const std::filesystem::path& file, bool create, int busyTimeoutMs, const char* sql,
                        std::string& why) {
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so its user must let in one thread
    // at a time.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle. The message belongs to it, so the text is copied
        // before the close frees it.
        why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (!Exec(db, "PRAGMA journal_mode=WAL") || !Exec(db, "PRAGMA synchronous=FULL") || (sql && !Exec(db, sql))) {
        why = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

pg_conn* ConnectPostgres(const std::string& conninfo, std::string& why, const std::string& options,
                         int connectTimeoutSeconds) {
    const std::string timeout = std::to_string(connectTimeoutSeconds);
    // libpq expands dbname as a whole connection string. The later keys win over the same ones
    // inside it, and an empty options is passed over.
    const char* keys[] = {"dbname", "connect_timeout", "options", nullptr};
    const char* values[] = {conninfo.c_str(), timeout.c_str(), options.c_str(), nullptr};
    pg_conn* conn = PQconnectdbParams(keys, values, 1);
    if (conn && PQstatus(conn) == CONNECTION_OK) return conn;
    why = Unavailable(conn ? PQerrorMessage(conn) : nullptr);
    if (conn) PQfinish(conn);
    return nullptr;
}

bool MakePostgresSchema(pg_conn* conn, const char* schema, std::string& why) {
    PQclear(PQexec(conn, "BEGIN"));
    PGresult* made = PQexec(conn, schema);  // several statements: not through PQexecParams
    if (!Succeeded(made)) {
        why = Unavailable(made ? PQresultErrorMessage(made) : PQerrorMessage(conn));
        PQclear(made);
        // A failed statement leaves the transaction aborted, and the connection takes no other
        // work until it is rolled back.
        PQclear(PQexec(conn, "ROLLBACK"));
        return false;
    }
    PQclear(made);
    PGresult* commit = PQexec(conn, "COMMIT");
    const bool committed = Succeeded(commit);
    if (!committed) why = Unavailable(commit ? PQresultErrorMessage(commit) : PQerrorMessage(conn));
    PQclear(commit);
    return committed;
}

void PgResultDeleter::operator()(pg_result* r) const { PQclear(r); }

std::string PgMessage(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}
