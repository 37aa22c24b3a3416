/*
 * Stores daily leaderboard entries in PostgreSQL and answers ranking queries on them. A call takes
 * a Lease on one pooled connection, has Ready open it and create the tables if needed, runs one
 * statement through Exec and turns the rows into entries. An empty outer optional means the
 * database failed and why says how; "no such entry" is a separate answer. Add differs: callers
 * queue their entries and one of them inserts a whole group through AddGroup. Triggers keep a
 * count of entries per total, which RankOf sums instead of counting all better rows. One mutex
 * guards the lent slots and the schema flag, another the queue of additions.
 */
#include "PostgresDailyStore.h"

#include "StoreConnections.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {
// Can be run again at any time, since each step skips or replaces what exists. The advisory lock
// lasts until the transaction ends, so servers starting together go one at a time. daily_counts is
// filled from the entries only when it is created; afterwards the insert and delete triggers keep
// it right. No trigger covers UPDATE, so a statement that changed day, variant or total_tenths
// would leave the counts wrong. round_key uses the "C" collation to compare by bytes whatever the
// database's locale.
constexpr const char* kSchema = R"sql(
SET LOCAL client_min_messages = warning;
SELECT pg_advisory_xact_lock(727274003);
CREATE TABLE IF NOT EXISTS daily_entries(
    day TEXT NOT NULL,
    variant TEXT NOT NULL,
    player_id TEXT NOT NULL,
    total_tenths BIGINT NOT NULL,
    round_key TEXT COLLATE "C" NOT NULL,
    rounds TEXT NOT NULL,
    decisions TEXT NOT NULL,
    submitted_at BIGINT NOT NULL,
    PRIMARY KEY(day, variant, player_id));
CREATE INDEX IF NOT EXISTS daily_entries_by_rank
    ON daily_entries(day, variant, total_tenths DESC, round_key DESC, submitted_at, player_id);
ALTER TABLE daily_entries ADD COLUMN IF NOT EXISTS checked BOOLEAN NOT NULL DEFAULT TRUE;
CREATE INDEX IF NOT EXISTS daily_entries_unchecked ON daily_entries(submitted_at) WHERE NOT checked;
CREATE INDEX IF NOT EXISTS daily_entries_by_player ON daily_entries(player_id, day);
DO $$ BEGIN
    IF to_regclass('daily_counts') IS NULL THEN
        CREATE TABLE daily_counts(
            day TEXT NOT NULL,
            variant TEXT NOT NULL,
            total_tenths BIGINT NOT NULL,
            entries BIGINT NOT NULL,
            PRIMARY KEY(day, variant, total_tenths));
        INSERT INTO daily_counts
            SELECT day, variant, total_tenths, COUNT(*) FROM daily_entries GROUP BY day, variant, total_tenths;
    END IF;
END $$;
CREATE OR REPLACE FUNCTION daily_counts_added() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN
    INSERT INTO daily_counts
        SELECT day, variant, total_tenths, COUNT(*) FROM added GROUP BY day, variant, total_tenths ORDER BY 1, 2, 3
        ON CONFLICT(day, variant, total_tenths) DO UPDATE SET entries = daily_counts.entries + EXCLUDED.entries;
    RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION daily_counts_removed() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN
    UPDATE daily_counts c SET entries = c.entries - r.n
        FROM (SELECT day, variant, total_tenths, COUNT(*) AS n FROM removed GROUP BY day, variant, total_tenths) r
        WHERE c.day = r.day AND c.variant = r.variant AND c.total_tenths = r.total_tenths;
    RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER daily_entries_added AFTER INSERT ON daily_entries
    REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION daily_counts_added();
CREATE OR REPLACE TRIGGER daily_entries_removed AFTER DELETE ON daily_entries
    REFERENCING OLD TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION daily_counts_removed();
)sql";
// Row reads these by position (0 to 8) and AddGroup binds its parameters in the same order, so a
// change here must be made in both, and RankOf's extra column at index 9 moves too.
constexpr const char* kColumns =
    "day, variant, player_id, total_tenths, round_key, rounds, decisions, submitted_at, checked";
// A leaderboard's rows: the decisions (the largest column) are not read.
constexpr const char* kBoardColumns =
    "day, variant, player_id, total_tenths, round_key, rounds, '' AS decisions, submitted_at, checked";
// A full group binds 256 * 9 = 2304 parameters, well under the 65535 one statement can carry.
constexpr size_t kMaxAddGroup = 256;  // entries in one insert (9 parameters each)
// Ties on the total go to the higher round key, then the earlier submission, then the lower player
// id, so no two entries of a board share a place. The daily_entries_by_rank index has this order,
// and RankOf spells out the same comparisons: change all three together.
constexpr const char* kOrder = " ORDER BY total_tenths DESC, round_key DESC, submitted_at, player_id";

using Result = PgResult;

// libpq ends its messages with a newline, which is cut so that the text can go inside a longer
// one: "timeout\n" becomes "Back-end store unavailable: timeout".
std::string Unavailable(const char* message) {
    std::string text = message ? message : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return "Back-end store unavailable: " + text;
}

// One statement with text parameters; null (and why) on failure.
Result Exec(pg_conn* conn, const std::string& sql, const std::vector<std::string>& params, std::string& why) {
    // Holds pointers into params, which outlives the blocking call below.
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    // No parameter types are given, so the server infers them from the statement; the final 0 asks
    // for text results, which Row parses.
    Result result(
        PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // No result at all means libpq could not send the statement or ran out of memory; the reason
    // is then on the connection rather than on the result.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    why = Unavailable(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn));
    return nullptr;
}

// Expects the column order of kColumns or kBoardColumns. The columns are NOT NULL, so stoll gets a
// decimal number; a boolean comes as "t" or "f".
DailyEntry Row(PGresult* r, int i) {
    return DailyEntry{PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2),
                      std::stoll(PQgetvalue(r, i, 3)), PQgetvalue(r, i, 4), PQgetvalue(r, i, 5),
                      PQgetvalue(r, i, 6), std::stoll(PQgetvalue(r, i, 7)), PQgetvalue(r, i, 8)[0] == 't'};
}
}  // namespace

// At least one slot is made, because Borrow would wait forever on an empty pool. The slots start
// null and are opened at first use. lent takes its size from connections, so connections must stay
// declared before it.
PostgresDailyStore::PostgresDailyStore(std::string conninfo, int count)
    : conninfo(std::move(conninfo)), connections(static_cast<size_t>(std::max(1, count)), nullptr),
      lent(connections.size(), false) {
    // Opens one connection now to learn whether the database can be reached. A failure is only
    // recorded in openError: later calls try again through their own leases.
    Lease lease(*this);
    lease.Ready(openError);
}

// Does not wait for leases, so no call may still be running on another thread.
PostgresDailyStore::~PostgresDailyStore() {
    for (pg_conn* conn : connections)
        if (conn) PQfinish(conn);
}

// Returns a reference to the slot itself, so that Lease can put a reopened connection in it and
// GiveBack can tell which slot it was. The vector must therefore not be resized. The lowest free
// slot is taken, so under light load the later ones stay unopened.
pg_conn*& PostgresDailyStore::Borrow() {
    std::unique_lock lock(mutex);
    for (;;) {
        for (size_t i = 0; i < lent.size(); ++i)
            if (!lent[i]) {
                lent[i] = true;
                return connections[i];
            }
        // Another thread may take the slot before this one wakes, so the loop scans again.
        returned.wait(lock);
    }
}

void PostgresDailyStore::GiveBack(pg_conn*& conn) {
    {
        std::lock_guard lock(mutex);
        // The slot's index is its distance from the start of the vector; a copy of the pointer in
        // place of the reference would give nonsense here.
        lent[static_cast<size_t>(&conn - connections.data())] = false;
    }
    returned.notify_one();
}

PostgresDailyStore::Lease::Lease(PostgresDailyStore& store) : store(store), conn(store.Borrow()) {}

PostgresDailyStore::Lease::~Lease() { store.GiveBack(conn); }

// libpq notices a broken connection only when it uses it, so the call that meets the break fails
// and the next lease of the slot reconnects.
pg_conn* PostgresDailyStore::Lease::Ready(std::string& why) {
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (conn) PQfinish(conn);
        // The slot is overwritten even with null, so the connection closed above is not closed a
        // second time.
        conn = ConnectPostgres(store.conninfo, why);
        if (!conn) return nullptr;
    }
    return store.EnsureSchema(conn, why) ? conn : nullptr;
}

// The mutex is not held while the schema is made, as that can take long and would block Borrow and
// GiveBack. Two threads may thus both run it; the second waits on the advisory lock and finds
// everything in place. A failure leaves the flag unset for the next call to try.
bool PostgresDailyStore::EnsureSchema(pg_conn* conn, std::string& why) {
    {
        std::lock_guard lock(mutex);
        if (schemaReady) return true;
    }
    if (!MakePostgresSchema(conn, kSchema, why)) return false;
    std::lock_guard lock(mutex);
    schemaReady = true;
    return true;
}

// True when the entry was stored, false when the player already has one for that day and variant,
// empty with why when the insert failed.
std::optional<bool> PostgresDailyStore::Add(const DailyEntry& e, std::string& why) {
    // Group commit: the first caller to find no insert under way inserts what every
    // caller queued meanwhile in one statement (one round trip, one commit); the
    // others wait for its answer.
    PendingAdd me{&e, std::nullopt, "", false};
    std::unique_lock lock(addMutex);
    // The queue points at this stack frame and at the caller's entry; both stay valid because the
    // function does not return before done is set.
    queuedAdds.push_back(&me);
    while (!me.done) {
        if (adding) {
            addsDone.wait(lock);
            continue;
        }
        adding = true;
        // Takes the oldest first, which may leave out the caller's own entry: with 300 queued, 256
        // go now and 44 stay, and a caller among those 44 goes round the loop again.
        const size_t take = std::min(queuedAdds.size(), kMaxAddGroup);
        std::vector<PendingAdd*> group(queuedAdds.begin(), queuedAdds.begin() + static_cast<std::ptrdiff_t>(take));
        queuedAdds.erase(queuedAdds.begin(), queuedAdds.begin() + static_cast<std::ptrdiff_t>(take));
        // Unlocked during the database work so that new callers can queue up for the next group;
        // adding keeps them from starting an insert of their own.
        lock.unlock();
        AddGroup(group);
        lock.lock();
        for (PendingAdd* p : group) p->done = true;
        adding = false;
        // Wakes all waiters: those of this group return, and one of the rest leads the next group.
        addsDone.notify_all();
    }
    // Tests whether there is an answer, not what it is: a refused entry (false) leaves the
    // caller's why untouched.
    if (!me.added) why = me.why;
    return me.added;
}

// Fills in added and why for the whole group, without addMutex held. It is one statement, so a
// failure stores nothing and is the answer for everyone in the group.
void PostgresDailyStore::AddGroup(const std::vector<PendingAdd*>& group) {
    auto fail = [&group](const std::string& why) {
        for (PendingAdd* p : group) {
            p->added = std::nullopt;
            p->why = why;
        }
    };
    std::string why;
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return fail(why);
    // One row per key: a second entry of a player in the group is refused as one
    // already stored would be.
    std::set<std::tuple<std::string, std::string, std::string>> keys;
    std::vector<PendingAdd*> rows;
    for (PendingAdd* p : group) {
        p->added = false;
        // The answers below are matched by key, so if both of two equal keys were sent, both
        // callers would be told true. The one queued first is sent; the other keeps false.
        if (keys.insert({p->entry->date, p->entry->variant, p->entry->playerId}).second) rows.push_back(p);
    }
    std::string sql = std::string("INSERT INTO daily_entries(") + kColumns + ") VALUES ";
    std::vector<std::string> params;
    params.reserve(rows.size() * 9);
    for (size_t i = 0; i < rows.size(); ++i) {
        const DailyEntry& e = *rows[i]->entry;
        sql += i ? ", (" : "(";
        // Numbers the parameters row by row: $1 to $9 for the first, $10 to $18 for the second.
        for (int c = 1; c <= 9; ++c) sql += "$" + std::to_string(i * 9 + static_cast<size_t>(c)) + (c < 9 ? ", " : ")");
        for (std::string value : {e.date, e.variant, e.playerId, std::to_string(e.totalTenths), e.roundKey, e.rounds,
                                  e.decisions, std::to_string(e.submittedAt), std::string(e.checked ? "true" : "false")})
            params.push_back(std::move(value));
    }
    // Rows already stored are skipped without an error, and RETURNING lists just the inserted
    // ones, which tells new entries from refused ones.
    sql += " ON CONFLICT DO NOTHING RETURNING day, variant, player_id";
    Result r = Exec(conn, sql, params, why);
    if (!r) return fail(why);
    std::set<std::tuple<std::string, std::string, std::string>> stored;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        stored.insert({PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1), PQgetvalue(r.get(), i, 2)});
    for (PendingAdd* p : rows) p->added = stored.count({p->entry->date, p->entry->variant, p->entry->playerId}) > 0;
}

// Best first, with decisions left empty. A board without entries gives an empty list, not an empty
// optional.
std::optional<std::vector<DailyEntry>> PostgresDailyStore::Top(const std::string& date, const std::string& variant,
                                                               int limit, std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result r = Exec(conn,
                    std::string("SELECT ") + kBoardColumns +
                        " FROM daily_entries WHERE day = $1 AND variant = $2" + kOrder + " LIMIT $3",
                    {date, variant, std::to_string(limit)}, why);
    if (!r) return std::nullopt;
    std::vector<DailyEntry> entries;
    for (int i = 0; i < PQntuples(r.get()); ++i) entries.push_back(Row(r.get(), i));
    return entries;
}

// The outer optional is empty on failure, the inner one when the player has no entry. With totals
// 500, 400, 400 and the later of the two ties asked for, the counts give 1, the tie comparison 1,
// and the rank is 1 + 1 + 1 = 3.
std::optional<std::optional<std::pair<DailyEntry, int>>> PostgresDailyStore::RankOf(const std::string& date,
                                                                                     const std::string& variant,
                                                                                     const std::string& playerId,
                                                                                     std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    // The entry and how many rank before it, in one round trip: the entries of a
    // higher total from the counts per total, those of its own total one by one.
    Result r = Exec(conn,
                    std::string("SELECT ") + kColumns +
                        ", (SELECT COALESCE(SUM(c.entries), 0) FROM daily_counts c WHERE c.day = o.day AND "
                        "c.variant = o.variant AND c.total_tenths > o.total_tenths) + "
                        "(SELECT COUNT(*) FROM daily_entries b WHERE b.day = o.day AND b.variant = o.variant AND "
                        "b.total_tenths = o.total_tenths AND (b.round_key > o.round_key OR (b.round_key = o.round_key "
                        "AND (b.submitted_at < o.submitted_at OR (b.submitted_at = o.submitted_at AND "
                        "b.player_id < o.player_id))))) FROM daily_entries o "
                        "WHERE day = $1 AND variant = $2 AND player_id = $3",
                    {date, variant, playerId}, why);
    if (!r) return std::nullopt;
    if (PQntuples(r.get()) == 0) return std::optional<std::pair<DailyEntry, int>>();
    return std::optional<std::pair<DailyEntry, int>>(std::pair{Row(r.get(), 0), std::stoi(PQgetvalue(r.get(), 0, 9)) + 1});
}

// Places count from 1, so place 5 skips 4 rows; zero or less is taken as the first place. The
// inner optional is empty past the end of the board.
std::optional<std::optional<DailyEntry>> PostgresDailyStore::At(const std::string& date, const std::string& variant,
                                                                int place, std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result r = Exec(conn,
                    std::string("SELECT ") + kColumns + " FROM daily_entries WHERE day = $1 AND variant = $2" + kOrder +
                        " LIMIT 1 OFFSET $3",
                    {date, variant, std::to_string(std::max(0, place - 1))}, why);
    if (!r) return std::nullopt;
    if (PQntuples(r.get()) == 0) return std::optional<DailyEntry>();
    return std::optional<DailyEntry>(Row(r.get(), 0));
}

// True when the entry exists, even if it was checked before, because the condition does not look
// at the flag.
std::optional<bool> PostgresDailyStore::SetChecked(const std::string& date, const std::string& variant,
                                                   const std::string& playerId, std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result r = Exec(conn, "UPDATE daily_entries SET checked = TRUE WHERE day = $1 AND variant = $2 AND player_id = $3",
                    {date, variant, playerId}, why);
    if (!r) return std::nullopt;
    return std::string(PQcmdTuples(r.get())) == "1";
}

// The delete trigger lowers the count for the entry's total in the same transaction, so ranks stay
// right.
std::optional<bool> PostgresDailyStore::Remove(const std::string& date, const std::string& variant,
                                               const std::string& playerId, std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result r = Exec(conn, "DELETE FROM daily_entries WHERE day = $1 AND variant = $2 AND player_id = $3",
                    {date, variant, playerId}, why);
    if (!r) return std::nullopt;
    return std::string(PQcmdTuples(r.get())) == "1";
}

// Both ends are included. Days are compared as text, so their format must sort in date order.
// DISTINCT is needed because a player can have one entry per variant on a day.
std::optional<std::vector<std::string>> PostgresDailyStore::DaysOf(const std::string& playerId, const std::string& since,
                                                                   const std::string& until, std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result r = Exec(conn,
                    "SELECT DISTINCT day FROM daily_entries WHERE player_id = $1 AND day >= $2 AND day <= $3 "
                    "ORDER BY day DESC",
                    {playerId, since, until}, why);
    if (!r) return std::nullopt;
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) out.push_back(PQgetvalue(r.get(), i, 0));
    return out;
}

// Oldest submission first, with the decisions included; since limits the day, not the submission
// time.
std::optional<std::vector<DailyEntry>> PostgresDailyStore::Unchecked(const std::string& since, int limit,
                                                                     std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result r = Exec(conn,
                    std::string("SELECT ") + kColumns +
                        " FROM daily_entries WHERE NOT checked AND day >= $1 ORDER BY submitted_at LIMIT $2",
                    {since, std::to_string(limit)}, why);
    if (!r) return std::nullopt;
    std::vector<DailyEntry> entries;
    for (int i = 0; i < PQntuples(r.get()); ++i) entries.push_back(Row(r.get(), i));
    return entries;
}
