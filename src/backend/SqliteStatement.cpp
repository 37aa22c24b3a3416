#include "SqliteStatement.h"

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    lastCode = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (lastCode != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt); }

SqliteStatement& SqliteStatement::Bind(int index, const std::string& text) {
    if (stmt) sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t number) {
    if (stmt) sqlite3_bind_int64(stmt, index, number);
    return *this;
}

int SqliteStatement::Step() {
    lastCode = stmt ? sqlite3_step(stmt) : SQLITE_MISUSE;
    return lastCode;
}

std::string SqliteStatement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    int size = sqlite3_column_bytes(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
}

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt, column); }
