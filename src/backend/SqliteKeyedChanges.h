#pragma once
#include <cstdint>
#include <string>

struct sqlite3;

// The currency_changes table both SQLite stores keep: one row per keyed change
// (player, key, currency, signed amount, the balance it left, when it was made).
namespace SqliteKeyedChanges {

enum class Lookup { Fresh, Repeat, Reused, Failed };

// A change is remembered while it was made after the cutoff (now minus the time keys are kept).
// What an earlier change under key says about a new one of delta in currency:
// Fresh (none remembered), Repeat (the same change; balance is
// what it left), Reused (another change) or Failed (the store's error).
Lookup Find(sqlite3* db, const std::string& playerId, const std::string& key, const std::string& currency,
            int64_t delta, int64_t cutoff, int64_t& balance);
// Remembers a change made now (replacing a forgotten one under the same key).
bool Remember(sqlite3* db, const std::string& playerId, const std::string& key, const std::string& currency,
              int64_t delta, int64_t balance, int64_t now);
// Deletes every change made at or before the cutoff.
bool Prune(sqlite3* db, int64_t cutoff);

}  // namespace SqliteKeyedChanges
