#pragma once
#include <filesystem>
#include <memory>
#include <string>

struct sqlite3;
struct pg_conn;
struct pg_result;

// How the server's stores open their files and database connections.

// A connection to a SQLite file (made when create is set): WAL journal,
// synchronous=FULL, waits up to busyTimeoutMs for another connection's lock, then
// runs sql (the schema; may be null). Null, with why, when any of it fails.
sqlite3* OpenSqliteFile(const std::filesystem::path& file, bool create, int busyTimeoutMs, const char* sql,
                        std::string& why);

// A libpq connection (connectTimeoutSeconds to connect), with the server options
// given (such as "-c synchronous_commit=off"; empty: none); null, with why
// ("Back-end store unavailable: " and libpq's message), when the database cannot
// be reached.
pg_conn* ConnectPostgres(const std::string& conninfo, std::string& why, const std::string& options = "",
                         int connectTimeoutSeconds = 5);
// Runs schema (several statements; an advisory lock in it keeps two makers apart)
// in one transaction; false, with why, when it failed.
bool MakePostgresSchema(pg_conn* conn, const char* schema, std::string& why);

// A libpq result, cleared when it goes.
struct PgResultDeleter {
    void operator()(pg_result* r) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultDeleter>;
// libpq's message text without its trailing newline and spaces.
std::string PgMessage(std::string text);
