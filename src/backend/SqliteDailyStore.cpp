/*
 * Keeps daily results in one SQLite table and answers leaderboard questions from it. The
 * constructor opens the connection and brings an older table up to date before a call can use it.
 * A call holds the mutex from its open check to its last read, so the row count and error text it
 * sees are its own. An empty outer optional means failure, with the reason in why; a missing row
 * is reported inside it, as false, an empty inner optional or an empty list.
 */
#include "SqliteDailyStore.h"

#include <sqlite3.h>

#include "OpenServerStore.h"
#include "PostgresDailyStore.h"
#include "SqliteStatement.h"
#include "StoreConnections.h"

namespace {
// The primary key allows one result per player for a day and variant, which Add relies on. The
// index lists its columns in the order and directions of kOrder, so a board can be read in rank
// order without a sort.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS daily_entries(
    day TEXT NOT NULL,
    variant TEXT NOT NULL,
    player_id TEXT NOT NULL,
    total_tenths INTEGER NOT NULL,
    round_key TEXT NOT NULL,
    rounds TEXT NOT NULL,
    decisions TEXT NOT NULL,
    submitted_at INTEGER NOT NULL,
    checked INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY(day, variant, player_id));
CREATE INDEX IF NOT EXISTS daily_entries_by_rank
    ON daily_entries(day, variant, total_tenths DESC, round_key DESC, submitted_at, player_id);
)sql";
// Tables made before entries were checked later: every entry in them was checked.
constexpr const char* kCheckedColumn = "ALTER TABLE daily_entries ADD COLUMN checked INTEGER NOT NULL DEFAULT 1";
// Kept apart from kSchema because the first index names the checked column, which an older table
// lacks until kCheckedColumn has run. The second index serves DaysOf.
constexpr const char* kUncheckedIndex =
    "CREATE INDEX IF NOT EXISTS daily_entries_unchecked ON daily_entries(submitted_at) WHERE checked = 0;"
    "CREATE INDEX IF NOT EXISTS daily_entries_by_player ON daily_entries(player_id, day)";
// Row reads these by position and Add binds ?1 to ?9 in the same order, so a column moved here
// must move there and in kBoardColumns too.
constexpr const char* kColumns =
    "day, variant, player_id, total_tenths, round_key, rounds, decisions, submitted_at, checked";
// A leaderboard's rows: the decisions (the largest column) are not read.
constexpr const char* kBoardColumns =
    "day, variant, player_id, total_tenths, round_key, rounds, '' AS decisions, submitted_at, checked";
// player_id is unique within a day and variant, so as the last column it settles any remaining tie
// and two reads of the same rows give the same order.
constexpr const char* kOrder = "ORDER BY total_tenths DESC, round_key DESC, submitted_at, player_id";

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Reads the connection's latest error, so it has to run before another call on db replaces that
// text.
std::string Failed(sqlite3* db, const std::string& what) {
    return "Back-end store unavailable: " + what + ": " + (db ? sqlite3_errmsg(db) : "the store is not open");
}

DailyEntry Row(const SqliteStatement& row) {
    return DailyEntry{row.Text(0), row.Text(1), row.Text(2), row.Int(3), row.Text(4),
                      row.Text(5), row.Text(6), row.Int(7), row.Int(8) != 0};
}
}  // namespace

SqliteDailyStore::SqliteDailyStore(const std::filesystem::path& file) {
    db = OpenSqliteFile(file, true, 5000, kSchema, openError);  // the account store's writer holds the lock now and then
    if (!db) return;
    bool hasChecked = false;
    {
        // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the column is looked
        // for here. The block ends the probe before the table is altered.
        SqliteStatement column(db, "SELECT 1 FROM pragma_table_info('daily_entries') WHERE name = 'checked'");
        hasChecked = column.Step() == SQLITE_ROW;
    }
    // ADD COLUMN fails on a column that is already there, hence the test first; the indexes are
    // made in both cases, once the column exists.
    if (!(hasChecked || Exec(db, kCheckedColumn)) || !Exec(db, kUncheckedIndex)) {
        // The message belongs to the connection, so it is copied before the close. The null db
        // then makes IsOpen false and keeps the destructor from closing twice.
        openError = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

SqliteDailyStore::~SqliteDailyStore() {
    if (db) sqlite3_close_v2(db);
}

std::optional<bool> SqliteDailyStore::Add(const DailyEntry& e, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement add(db, (std::string("INSERT INTO daily_entries(") + kColumns +
                             ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT DO NOTHING")
                                .c_str());
    add.Bind(1, e.date).Bind(2, e.variant).Bind(3, e.playerId).Bind(4, e.totalTenths).Bind(5, e.roundKey);
    add.Bind(6, e.rounds).Bind(7, e.decisions).Bind(8, e.submittedAt).Bind(9, int64_t{e.checked ? 1 : 0});
    if (add.Step() != SQLITE_DONE) return why = Failed(db, "storing a daily result"), std::nullopt;
    // A conflict inserts nothing and still ends in SQLITE_DONE, so the row count tells the two
    // apart: 1 for a first result, 0 for a second one, which leaves the first unchanged.
    return sqlite3_changes(db) == 1;
}

// The entries come back with decisions empty; RankOf, At and Unchecked read them in full.
std::optional<std::vector<DailyEntry>> SqliteDailyStore::Top(const std::string& date, const std::string& variant,
                                                             int limit, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement top(db, (std::string("SELECT ") + kBoardColumns + " FROM daily_entries WHERE day = ?1 AND variant = ?2 " +
                             kOrder + " LIMIT ?3")
                                .c_str());
    top.Bind(1, date).Bind(2, variant).Bind(3, int64_t{limit});
    std::vector<DailyEntry> entries;
    int rc;
    while ((rc = top.Step()) == SQLITE_ROW) entries.push_back(Row(top));
    if (rc != SQLITE_DONE) return why = Failed(db, "reading a leaderboard"), std::nullopt;
    return entries;
}

std::optional<std::optional<std::pair<DailyEntry, int>>> SqliteDailyStore::RankOf(const std::string& date,
                                                                                   const std::string& variant,
                                                                                   const std::string& playerId,
                                                                                   std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement own(db, (std::string("SELECT ") + kColumns +
                             " FROM daily_entries WHERE day = ?1 AND variant = ?2 AND player_id = ?3")
                                .c_str());
    const int rc = own.Bind(1, date).Bind(2, variant).Bind(3, playerId).Step();
    if (rc == SQLITE_DONE) return std::optional<std::pair<DailyEntry, int>>();
    if (rc != SQLITE_ROW) return why = Failed(db, "reading a daily result"), std::nullopt;
    const DailyEntry entry = Row(own);
    // Ranked before it: a higher total, or the same and higher round scores, or the
    // same and an earlier submission (then the player id).
    SqliteStatement before(db,
                           "SELECT COUNT(*) FROM daily_entries WHERE day = ?1 AND variant = ?2 AND "
                           "(total_tenths > ?3 OR (total_tenths = ?3 AND (round_key > ?4 OR (round_key = ?4 AND "
                           "(submitted_at < ?5 OR (submitted_at = ?5 AND player_id < ?6))))))");
    // The conditions follow kOrder column by column and have to change with it, or RankOf and At
    // would disagree.
    before.Bind(1, date).Bind(2, variant).Bind(3, entry.totalTenths).Bind(4, entry.roundKey);
    before.Bind(5, entry.submittedAt).Bind(6, entry.playerId);
    if (before.Step() != SQLITE_ROW) return why = Failed(db, "ranking a daily result"), std::nullopt;
    // Places count from 1. With totals 520, 500 and 500, where the player's 500 has the lower
    // round_key, two rows come before it and the place is 3.
    return std::optional<std::pair<DailyEntry, int>>(std::pair{entry, static_cast<int>(before.Int(0)) + 1});
}

std::optional<std::optional<DailyEntry>> SqliteDailyStore::At(const std::string& date, const std::string& variant,
                                                              int place, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement at(db, (std::string("SELECT ") + kColumns + " FROM daily_entries WHERE day = ?1 AND variant = ?2 " +
                            kOrder + " LIMIT 1 OFFSET ?3")
                               .c_str());
    // Place 1 is OFFSET 0 and place 4 is OFFSET 3; a place past the last entry finds no row and
    // gives the empty inner optional.
    const int rc = at.Bind(1, date).Bind(2, variant).Bind(3, int64_t{place - 1}).Step();
    if (rc == SQLITE_DONE) return std::optional<DailyEntry>();
    if (rc != SQLITE_ROW) return why = Failed(db, "reading a leaderboard"), std::nullopt;
    return std::optional<DailyEntry>(Row(at));
}

std::optional<bool> SqliteDailyStore::SetChecked(const std::string& date, const std::string& variant,
                                                 const std::string& playerId, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement set(db, "UPDATE daily_entries SET checked = 1 WHERE day = ?1 AND variant = ?2 AND player_id = ?3");
    if (set.Bind(1, date).Bind(2, variant).Bind(3, playerId).Step() != SQLITE_DONE)
        return why = Failed(db, "marking a daily result checked"), std::nullopt;
    // The UPDATE counts the rows it matches, so marking a result twice gives true both times;
    // false means there is no such result.
    return sqlite3_changes(db) == 1;
}

std::optional<bool> SqliteDailyStore::Remove(const std::string& date, const std::string& variant,
                                             const std::string& playerId, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement remove(db, "DELETE FROM daily_entries WHERE day = ?1 AND variant = ?2 AND player_id = ?3");
    if (remove.Bind(1, date).Bind(2, variant).Bind(3, playerId).Step() != SQLITE_DONE)
        return why = Failed(db, "removing a daily result"), std::nullopt;
    // Places are counted at read time, so the entries behind a removed one move up without further
    // work.
    return sqlite3_changes(db) == 1;
}

// Both bounds are included and compared as text, so days need a form whose text order is time
// order. DISTINCT gives a day once even when the player has results in several variants.
std::optional<std::vector<std::string>> SqliteDailyStore::DaysOf(const std::string& playerId, const std::string& since,
                                                                 const std::string& until, std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement days(db,
                         "SELECT DISTINCT day FROM daily_entries WHERE player_id = ?1 AND day >= ?2 AND day <= ?3 "
                         "ORDER BY day DESC");
    days.Bind(1, playerId).Bind(2, since).Bind(3, until);
    std::vector<std::string> out;
    int rc;
    while ((rc = days.Step()) == SQLITE_ROW) out.push_back(days.Text(0));
    if (rc != SQLITE_DONE) return why = Failed(db, "reading the days played"), std::nullopt;
    return out;
}

// Lists the oldest submissions first. A row stays on this list until SetChecked or Remove is
// called for it, so a repeated call can return the same rows. since limits the day, not the time
// of submission.
std::optional<std::vector<DailyEntry>> SqliteDailyStore::Unchecked(const std::string& since, int limit,
                                                                   std::string& why) {
    std::lock_guard lock(mutex);
    if (!db) return why = Failed(db, "open"), std::nullopt;
    SqliteStatement list(db, (std::string("SELECT ") + kColumns +
                              " FROM daily_entries WHERE checked = 0 AND day >= ?1 ORDER BY submitted_at LIMIT ?2")
                                 .c_str());
    list.Bind(1, since).Bind(2, int64_t{limit});
    std::vector<DailyEntry> entries;
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) entries.push_back(Row(list));
    if (rc != SQLITE_DONE) return why = Failed(db, "reading unchecked daily results"), std::nullopt;
    return entries;
}

std::unique_ptr<DailyStore> OpenDailyStore(const std::string& address, std::string& why) {
    if (StoreKind(address) == "sqlite") {
        // The 7 characters cut off are "sqlite:", so sqlite:data.db opens data.db. The PostgreSQL
        // store gets the whole address.
        auto store = std::make_unique<SqliteDailyStore>(address.substr(7));
        if (store->IsOpen()) return store;
        why = store->OpenError();
        return nullptr;
    }
    if (StoreKind(address) == "postgresql") {
        auto store = std::make_unique<PostgresDailyStore>(address);
        if (store->IsOpen()) return store;
        why = store->OpenError();
        return nullptr;
    }
    why = "not a store address (sqlite:PATH or postgresql://...)";
    return nullptr;
}
