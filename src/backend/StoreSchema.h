#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

// The SQLite tables of accounts, balances and player data (the app's store and the server's).
inline constexpr const char* kSqliteAccountTables = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
    player_id TEXT PRIMARY KEY,
    custom_id TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    data_version INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS balances(
    player_id TEXT NOT NULL REFERENCES accounts(player_id),
    currency TEXT NOT NULL,
    amount INTEGER NOT NULL,
    PRIMARY KEY(player_id, currency));
CREATE TABLE IF NOT EXISTS player_data(
    player_id TEXT NOT NULL REFERENCES accounts(player_id),
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY(player_id, key));
CREATE TABLE IF NOT EXISTS currency_changes(
    player_id TEXT NOT NULL REFERENCES accounts(player_id),
    key TEXT NOT NULL,
    currency TEXT NOT NULL,
    amount INTEGER NOT NULL,
    balance INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY(player_id, key));
CREATE INDEX IF NOT EXISTS currency_changes_by_age ON currency_changes(created_at);
)sql";

// The server's session table, beside the account tables.
inline constexpr const char* kSqliteSessionsTable = R"sql(
CREATE TABLE IF NOT EXISTS sessions(
    ticket_hash TEXT PRIMARY KEY,
    player_id TEXT NOT NULL REFERENCES accounts(player_id),
    expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_player ON sessions(player_id);
)sql";

// Statements whose preparation proves the tables have the expected columns.
inline bool ProbeStoreSchema(const std::function<bool(const char*)>& prepares) {
    static const char* const probes[] = {
        "SELECT player_id, custom_id, created_at, data_version FROM accounts LIMIT 0",
        "SELECT player_id, currency, amount FROM balances LIMIT 0",
        "SELECT player_id, key, value FROM player_data LIMIT 0",
        "SELECT player_id, key, currency, amount, balance, created_at FROM currency_changes LIMIT 0",
        "SELECT ticket_hash, player_id, expires_at FROM sessions LIMIT 0",
    };
    for (const char* probe : probes)
        if (!prepares(probe)) return false;
    return true;
}

// Keyed changes older than this many seconds are deleted at most once a minute.
inline constexpr int64_t kKeyPruneIntervalSeconds = 60;

inline int64_t UnixSecondsNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
