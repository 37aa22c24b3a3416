/*
 * Stores finished matches in an SQLite database and works out the human's statistics from it with
 * queries. The constructor checks the path, opens the database and, in create mode, prepares the
 * schema; when that fails db stays null, which Add, MatchCount and Stats test before touching it.
 * Add writes a match and its rounds as one transaction, and Stats runs its queries once per
 * variant and levels. Opening and writing report through error, while a failed count simply reads
 * as 0.
 */
#include "MatchHistory.h"

#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "platform/DataDir.h"
#include "platform/Log.h"
#include "platform/SafeFile.h"
#include "shell/HistoryFile.h"

namespace {

// Run on every open in create mode, hence IF NOT EXISTS. The seed is text because SQLite integers
// are signed 64-bit and the seed is unsigned. The calls may be NULL, for rounds without calls. Ids
// grow with each insert, and the streaks and last totals rely on them as the order of play.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS matches(
    id INTEGER PRIMARY KEY,
    match_key TEXT NOT NULL UNIQUE,
    finished_at TEXT NOT NULL,
    variant TEXT NOT NULL,
    levels TEXT NOT NULL,
    seed TEXT NOT NULL,
    total0 REAL NOT NULL, total1 REAL NOT NULL, total2 REAL NOT NULL, total3 REAL NOT NULL,
    winner INTEGER NOT NULL,
    won INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS rounds(
    match_id INTEGER NOT NULL REFERENCES matches(id),
    round INTEGER NOT NULL,
    call0 INTEGER, call1 INTEGER, call2 INTEGER, call3 INTEGER,
    tricks0 INTEGER NOT NULL, tricks1 INTEGER NOT NULL, tricks2 INTEGER NOT NULL, tricks3 INTEGER NOT NULL,
    score0 REAL NOT NULL, score1 REAL NOT NULL, score2 REAL NOT NULL, score3 REAL NOT NULL,
    PRIMARY KEY(match_id, round));
CREATE INDEX IF NOT EXISTS matches_by_group ON matches(variant, levels, id);
)sql";

// A prepared statement that finalizes itself.
class Statement {
public:
    // A failed prepare leaves st null, so callers test ok() before they bind or step. Finalizing a
    // null statement does nothing.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Statement() { sqlite3_finalize(st); }
    // A copy would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return st != nullptr; }
    Statement& Text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as the seed's text
        // may be bound.
        sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int i, int64_t v) {
        sqlite3_bind_int64(st, i, v);
        return *this;
    }
    Statement& Real(int i, double v) {
        sqlite3_bind_double(st, i, v);
        return *this;
    }
    Statement& Null(int i) {
        sqlite3_bind_null(st, i);
        return *this;
    }
    // Binds the group (variant, levels) to parameters 1 and 2.
    Statement& Group(const std::string& variant, const std::string& levels) { return Text(1, variant).Text(2, levels); }
    int Step() { return sqlite3_step(st); }
    int64_t ColumnInt(int i) { return sqlite3_column_int64(st, i); }
    double ColumnReal(int i) { return sqlite3_column_double(st, i); }
    bool ColumnIsNull(int i) { return sqlite3_column_type(st, i) == SQLITE_NULL; }
    std::string ColumnText(int i) {
        const auto* p = sqlite3_column_text(st, i);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    // The single integer the query answers (0 when none).
    int64_t One() { return Step() == SQLITE_ROW ? ColumnInt(0) : 0; }

private:
    sqlite3_stmt* st = nullptr;
};

}  // namespace

std::filesystem::path MatchHistory::DefaultFile() { return DataDir::File(FileName); }

std::string MatchHistory::NowUtc() { return HistoryFile::NowUtc(); }

MatchHistory::MatchHistory(std::filesystem::path f, bool create) : file(std::move(f)) {
    // Only a regular file is opened, beside sidecar files that are regular too: a
    // FIFO would block SQLite for good, a link would lead somewhere else.
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as present and has to
    // pass the check. A missing file skips it, as create mode is about to make one.
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
        const int fd = SafeFile::OpenForReading(file, &error);
        if (fd < 0) return;
        ::close(fd);
    }
    std::vector<std::string> moved;
    const bool cleared = SafeFile::ClearDatabaseSidecars(file, moved, &error);
    for (const std::string& line : moved) Log::Error("Match history: " + line);
    if (!cleared) return;
    const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails; it carries the message and
        // still has to be closed.
        error = "cannot open " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        db = nullptr;
        return;
    }
    // Another connection's lock is waited for up to 2 seconds instead of failing at once. Set
    // first, so the statements below benefit too.
    sqlite3_busy_timeout(db, 2000);
    // Stops at the first failure, whose message Exec has kept in error. A read-only connection
    // skips this, since it cannot write the schema.
    if (create && (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") || !Exec(kSchema))) {
        sqlite3_close(db);
        db = nullptr;
        return;
    }
    // SQLite keeps this setting per connection, not in the file, so it is repeated on each open.
    Exec("PRAGMA foreign_keys=ON");
}

MatchHistory::~MatchHistory() { sqlite3_close(db); }

bool MatchHistory::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message is copied before it is freed, since SQLite allocated it and the caller must
    // release it.
    error = std::string(file.string()) + ": " + (message ? message : "failed");
    sqlite3_free(message);
    return false;
}

bool MatchHistory::Add(const HistoryMatch& m) {
    if (!db) return false;
    // IMMEDIATE takes the write lock now, so no other connection can insert the same key between
    // the lookup and the insert.
    if (!Exec("BEGIN IMMEDIATE")) return false;
    auto fail = [this] {
        // Read before the rollback, which would replace the connection's last message.
        error = file.string() + ": " + sqlite3_errmsg(db);
        Exec("ROLLBACK");
        return false;
    };
    {
        Statement known(db, "SELECT 1 FROM matches WHERE match_key = ?1");
        if (!known.ok()) return fail();
        known.Text(1, m.key);
        // A known key ends the transaction with nothing written and counts as success, so adding a
        // match again is harmless.
        if (known.Step() == SQLITE_ROW) return Exec("COMMIT");
    }
    Statement match(db,
                    "INSERT INTO matches(match_key, finished_at, variant, levels, seed, total0, total1, total2, total3, "
                    "winner, won) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!match.ok()) return fail();
    match.Text(1, m.key).Text(2, m.finishedAt).Text(3, m.variant).Text(4, m.levels).Text(5, std::to_string(m.seed));
    for (int i = 0; i < 4; ++i) match.Real(6 + i, m.totals[static_cast<size_t>(i)]);
    // Seat 0 is the human, so won is 1 only when that seat is the winner.
    match.Int(10, m.winner).Int(11, m.winner == 0 ? 1 : 0);
    if (match.Step() != SQLITE_DONE) return fail();
    // Taken before the rounds go in, because each of their inserts changes the last row id.
    const int64_t id = sqlite3_last_insert_rowid(db);
    for (const HistoryRound& r : m.rounds) {
        Statement round(db,
                        "INSERT INTO rounds VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        if (!round.ok()) return fail();
        round.Int(1, id).Int(2, r.round);
        for (int i = 0; i < 4; ++i) {
            const auto s = static_cast<size_t>(i);
            // NULL instead of -1 lets Stats leave out rounds without calls. For seat 2 the call
            // goes to parameter 5, the tricks to 9 and the score to 13.
            if (r.calls[s] < 0)
                round.Null(3 + i);
            else
                round.Int(3 + i, r.calls[s]);
            round.Int(7 + i, r.tricks[s]);
            round.Real(11 + i, r.scores[s]);
        }
        // One failed round takes the whole match back out, so no match is stored with part of its
        // rounds.
        if (round.Step() != SQLITE_DONE) return fail();
    }
    return Exec("COMMIT");
}

int MatchHistory::MatchCount() {
    if (!db) return 0;
    Statement count(db, "SELECT COUNT(*) FROM matches");
    return count.ok() ? static_cast<int>(count.One()) : 0;
}

std::vector<HistoryStats> MatchHistory::Stats() {
    std::vector<HistoryStats> groups;
    if (!db) return groups;
    // The comparison is 1 for callbridge and 0 otherwise, which puts the callbridge groups last.
    Statement list(db,
                   "SELECT variant, levels FROM matches GROUP BY variant, levels "
                   "ORDER BY variant = 'callbridge', variant, levels");
    while (list.ok() && list.Step() == SQLITE_ROW) {
        HistoryStats g;
        g.variant = list.ColumnText(0);
        g.levels = list.ColumnText(1);
        groups.push_back(std::move(g));
    }
    constexpr const char* kGroup = "variant = ?1 AND levels = ?2";
    // The numbered parameters are bound once however often the condition appears in the SQL, as in
    // the current streak's query.
    auto one = [this](const std::string& sql, const HistoryStats& g) {
        Statement q(db, sql.c_str());
        if (!q.ok()) return int64_t{0};
        q.Group(g.variant, g.levels);
        return q.One();
    };
    const std::string group = kGroup;
    const std::string rounds = "SELECT COUNT(*) FROM rounds JOIN matches ON matches.id = rounds.match_id WHERE " +
                               group + " AND rounds.call0 IS NOT NULL";
    for (HistoryStats& g : groups) {
        g.played = static_cast<int>(one("SELECT COUNT(*) FROM matches WHERE " + group, g));
        g.won = static_cast<int>(one("SELECT COUNT(*) FROM matches WHERE " + group + " AND won = 1", g));
        {
            // The cast avoids integer division: 3 wins in 4 matches give 0.75 rather than 0.
            Statement q(db, ("SELECT CAST(SUM(won) AS REAL) / COUNT(*) FROM matches WHERE " + group).c_str());
            if (q.ok() && q.Group(g.variant, g.levels).Step() == SQLITE_ROW && !q.ColumnIsNull(0)) g.winRate = q.ColumnReal(0);
        }
        // Wins since the last loss.
        g.currentStreak = static_cast<int>(one("SELECT COUNT(*) FROM matches WHERE " + group +
                                                   " AND id > COALESCE((SELECT MAX(id) FROM matches WHERE " + group +
                                                   " AND won = 0), 0)",
                                               g));
        // The longest run of wins: each loss starts a new island.
        g.bestStreak = static_cast<int>(
            one("SELECT COALESCE(MAX(n), 0) FROM (SELECT COUNT(*) AS n FROM (SELECT won, SUM(1 - won) OVER "
                "(ORDER BY id) AS island FROM matches WHERE " +
                    group + ") WHERE won = 1 GROUP BY island)",
                g));
        {
            Statement q(db, ("SELECT MAX(total0) FROM matches WHERE " + group).c_str());
            if (q.ok() && q.Group(g.variant, g.levels).Step() == SQLITE_ROW && !q.ColumnIsNull(0))
                g.bestTotal = static_cast<float>(q.ColumnReal(0));
        }
        g.roundsCalled = static_cast<int>(one(rounds, g));
        // A call of 3 with 4 tricks counts as made but not as exact.
        g.made = static_cast<int>(one(rounds + " AND rounds.tricks0 >= rounds.call0", g));
        g.exact = static_cast<int>(one(rounds + " AND rounds.tricks0 = rounds.call0", g));
        // The inner query picks the newest 20, the outer one turns them back into playing order.
        Statement last(db, ("SELECT total0 FROM (SELECT id, total0 FROM matches WHERE " + group +
                            " ORDER BY id DESC LIMIT 20) ORDER BY id")
                               .c_str());
        if (last.ok()) {
            last.Group(g.variant, g.levels);
            while (last.Step() == SQLITE_ROW) g.lastTotals.push_back(static_cast<float>(last.ColumnReal(0)));
        }
    }
    return groups;
}
