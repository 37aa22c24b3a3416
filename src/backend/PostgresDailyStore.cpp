#include "PostgresDailyStore.h"

#include "StoreConnections.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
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
)sql";
constexpr const char* kColumns =
    "day, variant, player_id, total_tenths, round_key, rounds, decisions, submitted_at, checked";
constexpr const char* kOrder = " ORDER BY total_tenths DESC, round_key DESC, submitted_at, player_id";

using Result = PgResult;

std::string Unavailable(const char* message) {
    std::string text = message ? message : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return "Back-end store unavailable: " + text;
}

// One statement with text parameters; null (and why) on failure.
Result Exec(pg_conn* conn, const std::string& sql, const std::vector<std::string>& params, std::string& why) {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    Result result(
        PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    why = Unavailable(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn));
    return nullptr;
}

DailyEntry Row(PGresult* r, int i) {
    return DailyEntry{PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2),
                      std::stoll(PQgetvalue(r, i, 3)), PQgetvalue(r, i, 4), PQgetvalue(r, i, 5),
                      PQgetvalue(r, i, 6), std::stoll(PQgetvalue(r, i, 7)), PQgetvalue(r, i, 8)[0] == 't'};
}
}  // namespace

PostgresDailyStore::PostgresDailyStore(std::string conninfo, int count)
    : conninfo(std::move(conninfo)), connections(static_cast<size_t>(std::max(1, count)), nullptr),
      lent(connections.size(), false) {
    Lease lease(*this);
    lease.Ready(openError);
}

PostgresDailyStore::~PostgresDailyStore() {
    for (pg_conn* conn : connections)
        if (conn) PQfinish(conn);
}

pg_conn*& PostgresDailyStore::Borrow() {
    std::unique_lock lock(mutex);
    for (;;) {
        for (size_t i = 0; i < lent.size(); ++i)
            if (!lent[i]) {
                lent[i] = true;
                return connections[i];
            }
        returned.wait(lock);
    }
}

void PostgresDailyStore::GiveBack(pg_conn*& conn) {
    {
        std::lock_guard lock(mutex);
        lent[static_cast<size_t>(&conn - connections.data())] = false;
    }
    returned.notify_one();
}

PostgresDailyStore::Lease::Lease(PostgresDailyStore& store) : store(store), conn(store.Borrow()) {}

PostgresDailyStore::Lease::~Lease() { store.GiveBack(conn); }

pg_conn* PostgresDailyStore::Lease::Ready(std::string& why) {
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (conn) PQfinish(conn);
        conn = ConnectPostgres(store.conninfo, why);
        if (!conn) return nullptr;
    }
    return store.EnsureSchema(conn, why) ? conn : nullptr;
}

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

std::optional<bool> PostgresDailyStore::Add(const DailyEntry& e, std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result r = Exec(conn,
                    std::string("INSERT INTO daily_entries(") + kColumns +
                        ") VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT DO NOTHING",
                    {e.date, e.variant, e.playerId, std::to_string(e.totalTenths), e.roundKey, e.rounds, e.decisions,
                     std::to_string(e.submittedAt), e.checked ? "true" : "false"},
                    why);
    if (!r) return std::nullopt;
    return std::string(PQcmdTuples(r.get())) == "1";
}

std::optional<std::vector<DailyEntry>> PostgresDailyStore::Top(const std::string& date, const std::string& variant,
                                                               int limit, std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result r = Exec(conn,
                    std::string("SELECT ") + kColumns +
                        " FROM daily_entries WHERE day = $1 AND variant = $2" + kOrder + " LIMIT $3",
                    {date, variant, std::to_string(limit)}, why);
    if (!r) return std::nullopt;
    std::vector<DailyEntry> entries;
    for (int i = 0; i < PQntuples(r.get()); ++i) entries.push_back(Row(r.get(), i));
    return entries;
}

std::optional<std::optional<std::pair<DailyEntry, int>>> PostgresDailyStore::RankOf(const std::string& date,
                                                                                     const std::string& variant,
                                                                                     const std::string& playerId,
                                                                                     std::string& why) {
    Lease lease(*this);
    pg_conn* conn = lease.Ready(why);
    if (!conn) return std::nullopt;
    Result own = Exec(conn,
                      std::string("SELECT ") + kColumns +
                          " FROM daily_entries WHERE day = $1 AND variant = $2 AND player_id = $3",
                      {date, variant, playerId}, why);
    if (!own) return std::nullopt;
    if (PQntuples(own.get()) == 0) return std::optional<std::pair<DailyEntry, int>>();
    const DailyEntry entry = Row(own.get(), 0);
    Result before = Exec(conn,
                         "SELECT COUNT(*) FROM daily_entries WHERE day = $1 AND variant = $2 AND "
                         "(total_tenths, round_key, -submitted_at) > ($3, $4, -$5::bigint) OR "
                         "(day = $1 AND variant = $2 AND total_tenths = $3 AND round_key = $4 AND "
                         "submitted_at = $5 AND player_id < $6)",
                         {date, variant, std::to_string(entry.totalTenths), entry.roundKey,
                          std::to_string(entry.submittedAt), entry.playerId},
                         why);
    if (!before) return std::nullopt;
    return std::optional<std::pair<DailyEntry, int>>(std::pair{entry, std::stoi(PQgetvalue(before.get(), 0, 0)) + 1});
}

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
