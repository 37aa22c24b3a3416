#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The prepared statements of one connection, kept for reuse while it lives: a
// SqliteStatement made on a connection with a cache takes a kept statement of the
// same SQL text instead of preparing it again, and gives it back reset. Made
// after the connection opens and gone before it closes; like the connection, used
// by one thread at a time.
class SqliteStatementCache {
public:
    explicit SqliteStatementCache(sqlite3* db);
    ~SqliteStatementCache();
    SqliteStatementCache(const SqliteStatementCache&) = delete;
    SqliteStatementCache& operator=(const SqliteStatementCache&) = delete;

    // The cache of db, or null when it has none.
    static SqliteStatementCache* Of(sqlite3* db);
    sqlite3_stmt* Take(const char* sql);
    void Give(const char* sql, sqlite3_stmt* stmt);

private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    sqlite3* db;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> kept;  // by SQL text
};

// A prepared SQLite statement with bound parameters; finalised (or given back to
// its connection's cache) when it goes.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool Prepared() const { return stmt != nullptr; }
    // Binds by 1-based index; returns *this for chaining.
    SqliteStatement& Bind(int index, const std::string& text);
    SqliteStatement& Bind(int index, int64_t number);
    // One step: SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Ready to step again from the start; the bound values stay until bound anew.
    void Reset();
    std::string Text(int column) const;
    int64_t Int(int column) const;
    int LastCode() const { return lastCode; }

private:
    sqlite3_stmt* stmt = nullptr;
    SqliteStatementCache* cache = nullptr;
    const char* sql = nullptr;
    int lastCode = SQLITE_OK;
};
