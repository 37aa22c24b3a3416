/*
 * Looks up, stores and deletes remembered currency changes on the caller's connection. It opens no
 * transaction of its own, so a key commits or rolls back together with the balance change around
 * it.
 */
#include "SqliteKeyedChanges.h"

#include "SqliteStatement.h"

namespace SqliteKeyedChanges {

Lookup Find(sqlite3* db, const std::string& playerId, const std::string& key, const std::string& currency,
            int64_t delta, int64_t cutoff, int64_t& balance) {
    SqliteStatement find(db,
                         "SELECT currency, amount, balance FROM currency_changes "
                         "WHERE player_id = ?1 AND key = ?2 AND created_at > ?3");
    int rc = find.Bind(1, playerId).Bind(2, key).Bind(3, cutoff).Step();
    if (rc == SQLITE_DONE) return Lookup::Fresh;
    if (rc != SQLITE_ROW) return Lookup::Failed;
    // amount holds the signed delta, so adding 50 and then subtracting 50 under one key compares
    // 50 with -50 and is Reused.
    if (find.Text(0) != currency || find.Int(1) != delta) return Lookup::Reused;
    balance = find.Int(2);
    return Lookup::Repeat;
}

bool Remember(sqlite3* db, const std::string& playerId, const std::string& key, const std::string& currency,
              int64_t delta, int64_t balance, int64_t now) {
    SqliteStatement insert(db,
                           "INSERT OR REPLACE INTO currency_changes(player_id, key, currency, amount, balance, created_at) "
                           "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    insert.Bind(1, playerId).Bind(2, key).Bind(3, currency).Bind(4, delta).Bind(5, balance).Bind(6, now);
    return insert.Step() == SQLITE_DONE;
}

// Uses <= where Find uses >, so a row made exactly at the cutoff is already forgotten and no row
// Find still honours is deleted.
bool Prune(sqlite3* db, int64_t cutoff) {
    SqliteStatement prune(db, "DELETE FROM currency_changes WHERE created_at <= ?1");
    return prune.Bind(1, cutoff).Step() == SQLITE_DONE;
}

}  // namespace SqliteKeyedChanges
