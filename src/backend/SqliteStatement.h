#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>

// A prepared SQLite statement with bound parameters; finalised when it goes.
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
    std::string Text(int column) const;
    int64_t Int(int column) const;
    int LastCode() const { return lastCode; }

private:
    sqlite3_stmt* stmt = nullptr;
    int lastCode = SQLITE_OK;
};
