/*
 * Keeps prepared statements for reuse per SQLite connection. A cache enters itself in a
 * process-wide map under its connection; a statement object looks there, takes a kept statement or
 * prepares one, and on destruction gives it back, or finalises it when there is no cache. The lock
 * covers the map alone, not the lists of kept statements.
 */
#include "SqliteStatement.h"

#include <mutex>
#include <shared_mutex>

namespace {
// The caches by connection: looked up on every statement, changed only when a
// connection with a cache opens or closes.
std::shared_mutex registryMutex;
std::unordered_map<sqlite3*, SqliteStatementCache*>& Registry() {
    static std::unordered_map<sqlite3*, SqliteStatementCache*> registry;
    return registry;
}
}  // namespace

SqliteStatementCache::SqliteStatementCache(sqlite3* db) : db(db) {
    std::unique_lock lock(registryMutex);
    Registry()[db] = this;
}

SqliteStatementCache::~SqliteStatementCache() {
    {
        std::unique_lock lock(registryMutex);
        Registry().erase(db);
    }
    for (auto& [sql, list] : kept)
        for (sqlite3_stmt* stmt : list) sqlite3_finalize(stmt);
}

SqliteStatementCache* SqliteStatementCache::Of(sqlite3* db) {
    std::shared_lock lock(registryMutex);
    auto it = Registry().find(db);
    return it == Registry().end() ? nullptr : it->second;
}

// The statement leaves the list while in use, so two live objects with the same SQL never share
// one: the second finds the list empty and prepares its own.
sqlite3_stmt* SqliteStatementCache::Take(const char* sql) {
    auto it = kept.find(std::string_view(sql));
    if (it == kept.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return stmt;
}

void SqliteStatementCache::Give(const char* sql, sqlite3_stmt* stmt) {
    // Without the reset and the clearing, the next taker could resume a half-read result or run
    // with old values in parameters it did not bind.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto it = kept.find(std::string_view(sql));
    if (it == kept.end()) it = kept.emplace(sql, std::vector<sqlite3_stmt*>{}).first;
    it->second.push_back(stmt);
}

// Only the pointer to the SQL text is kept, and the destructor reads it again, so the text must
// outlive this object.
SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : cache(SqliteStatementCache::Of(db)), sql(sql) {
    if (cache && (stmt = cache->Take(sql))) return;
    lastCode = sqlite3_prepare_v3(db, sql, -1, cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (lastCode != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    if (stmt && cache) cache->Give(sql, stmt);
    else sqlite3_finalize(stmt);
}

SqliteStatement& SqliteStatement::Bind(int index, const std::string& text) {
    if (stmt) sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t number) {
    if (stmt) sqlite3_bind_int64(stmt, index, number);
    return *this;
}

int SqliteStatement::Step() {
    // A failed prepare shows up here as SQLITE_MISUSE, so callers can check the step alone.
    lastCode = stmt ? sqlite3_step(stmt) : SQLITE_MISUSE;
    return lastCode;
}

void SqliteStatement::Reset() {
    if (stmt) sqlite3_reset(stmt);
}

std::string SqliteStatement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    int size = sqlite3_column_bytes(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
}

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt, column); }
