/*
 * Lets server processes that share one database find which of them runs a table, take over tables
 * of stopped ones, and pass JSON notes. A server's name is a number on which its listener
 * connection holds a session advisory lock, so a name counts as live for as long as that session
 * lasts. Notes go from Send through pg_notify to the receiving server's Loop, which hands them
 * through Take to the note handler. Lookups and sends each have their own connection and mutex,
 * while the listener has none: Open uses it first, then the loop thread. So Open must succeed
 * before Start.
 */
#include "PostgresTablePeers.h"

#include "StoreConnections.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <map>

#include "SecureRandom.h"
#include "platform/Log.h"

namespace {
// CB_LIVE_SERVERS repeats this number as text, so change both together. There, objsubid 2 picks
// two-key advisory locks, and the database test is needed because pg_locks covers the whole
// cluster.
constexpr int kLockClass = 727274003;  // pg_advisory_lock(kLockClass, name): the server is running
constexpr size_t kNotifyBytes = 7000;  // a NOTIFY payload stays under PostgreSQL's 8000 bytes
constexpr const char* kBroadcast = "cb_online";

// The names of the running servers, as SQL.
#define CB_LIVE_SERVERS                                                                            \
    "(SELECT objid::text FROM pg_locks WHERE locktype = 'advisory' AND classid = 727274003 "      \
    "AND objsubid = 2 AND granted AND database = (SELECT oid FROM pg_database WHERE datname = "   \
    "current_database()))"

// Script's transaction keeps the advisory lock until commit, so servers starting together create
// the table one after another; IF NOT EXISTS alone can still collide.
constexpr const char* kMailSchema = R"sql(
SET LOCAL client_min_messages = warning;
SELECT pg_advisory_xact_lock(727274002);
CREATE TABLE IF NOT EXISTS online_mail(
    id BIGSERIAL PRIMARY KEY,
    body TEXT NOT NULL,
    at BIGINT NOT NULL);
)sql";

using Result = PgResult;

int64_t UnixSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// LISTEN gets this name unquoted, which works because server names are plain digits: "123" gives
// cb_online_123.
std::string Channel(const std::string& server) { return server == "*" ? kBroadcast : "cb_online_" + server; }

// Ten digits are enough for the largest name Open can draw, 2147483647.
bool IsName(const std::string& server) {
    if (server == "*") return true;
    if (server.empty() || server.size() > 10) return false;
    for (char c : server)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

// One libpq connection, opened at its first use and again after it breaks.
class PostgresTablePeers::Connection {
public:
    Connection(std::string conninfo, std::string options) : conninfo(std::move(conninfo)), options(std::move(options)) {}
    ~Connection() { Drop(); }

    // The status is what libpq last saw, without asking the server. A connection that died
    // unnoticed therefore fails one statement first and is reopened by the next. A reopened
    // session has neither the name lock nor its LISTENs.
    bool Ready(std::string& why) {
        if (conn && PQstatus(conn) == CONNECTION_OK) return true;
        Drop();
        conn = ConnectPostgres(conninfo, why, options);
        return conn != nullptr;
    }
    // One statement with text parameters; null with why on failure.
    Result Exec(const char* sql, const std::vector<std::string>& params, std::string& why) {
        if (!Ready(why)) return nullptr;
        // The pointers refer into params, which must outlive the call. Parameter types are left to
        // the server, hence casts such as $1::int in the statements.
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p.c_str());
        Result result(
            PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
        why = "Back-end store unavailable: " +
              PgMessage(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn));
        return nullptr;
    }
    // Several statements without parameters, in one transaction.
    bool Script(const char* sql, std::string& why) {
        if (!Ready(why)) return false;
        Result begin(PQexec(conn, "BEGIN"));
        Result script(PQexec(conn, sql));
        const ExecStatusType status = script ? PQresultStatus(script.get()) : PGRES_FATAL_ERROR;
        // PQexec stops at the first failing statement and returns its result. The rollback keeps
        // the connection from staying in an aborted transaction.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            why = "Back-end store unavailable: " + PgMessage(script ? PQresultErrorMessage(script.get()) : "");
            Result rollback(PQexec(conn, "ROLLBACK"));
            return false;
        }
        Result commit(PQexec(conn, "COMMIT"));
        // PQresultStatus reads a null result as a fatal error, so a lost connection also ends in
        // false here.
        return PQresultStatus(commit.get()) == PGRES_COMMAND_OK || (why = "Back-end store unavailable", false);
    }
    pg_conn* Raw() const { return conn; }
    bool Broken() const { return !conn || PQstatus(conn) != CONNECTION_OK; }
    // Closing the listener's session also releases its name lock, after which other servers see
    // this one as gone.
    void Drop() {
        if (conn) PQfinish(conn);
        conn = nullptr;
    }

private:
    std::string conninfo, options;
    pg_conn* conn = nullptr;
};

// Nothing connects yet. With synchronous_commit off, a send doesn't wait for the disk, at the
// price that the newest mail rows can be lost if the database crashes.
PostgresTablePeers::PostgresTablePeers(const std::string& conninfo)
    : conninfo(conninfo),
      listener(std::make_unique<Connection>(conninfo, "")),
      queries(std::make_unique<Connection>(conninfo, "")),
      notes(std::make_unique<Connection>(conninfo, "-c synchronous_commit=off")) {}

PostgresTablePeers::~PostgresTablePeers() { Stop(); }

bool PostgresTablePeers::Open(std::string& why) {
    if (!listener->Script(kMailSchema, why)) return false;
    for (int attempt = 0; attempt < 20 && self.empty(); ++attempt) {
        // Clearing the top bit makes the number fit a signed int, and pg_locks then prints it just
        // as self holds it: 0xffffffff becomes 2147483647.
        const uint32_t number = static_cast<uint32_t>(std::stoul(SecureRandomHex(4), nullptr, 16)) & 0x7fffffffu;
        if (number == 0) continue;
        // The try form returns false at once if another server holds the number, and the next
        // attempt draws a new one. The lock belongs to the listener's session, so no renewal is
        // needed.
        Result r = listener->Exec("SELECT pg_try_advisory_lock($1::int, $2::int)",
                                  {std::to_string(kLockClass), std::to_string(number)}, why);
        if (!r) return false;
        if (std::string(PQgetvalue(r.get(), 0, 0)) == "t") self = std::to_string(number);
    }
    if (self.empty()) return why = "no free server name among the online tables' servers", false;
    return Listen(why);
}

bool PostgresTablePeers::Listen(std::string& why) {
    const std::string listen = "LISTEN " + Channel(self) + "; LISTEN " + kBroadcast;
    return listener->Script(listen.c_str(), why);
}

// Both handlers are stored before the thread starts and run on that thread. A second Start needs a
// Stop before it, because assigning over a running std::thread ends the process.
bool PostgresTablePeers::Start(NoteHandler onNote, std::function<void()> beat, std::string&) {
    this->onNote = std::move(onNote);
    this->beat = std::move(beat);
    stopping = false;
    loop = std::thread([this] { Loop(); });
    return true;
}

// Waits for the current pass, including a running handler, so calling it from a handler would make
// the thread join itself. The name stays locked until the listener is closed.
void PostgresTablePeers::Stop() {
    stopping = true;
    if (loop.joinable()) loop.join();
}

void PostgresTablePeers::Loop() {
    using Clock = std::chrono::steady_clock;
    auto lastBeat = Clock::now();
    bool reported = false;
    while (!stopping) {
        if (listener->Broken()) {
            // Back on the store: the same name again, once the old session let go of it.
            std::string why;
            // The name is kept because table rows store it as their owner. The try fails while the
            // database still holds the old session.
            Result r = listener->Exec("SELECT pg_try_advisory_lock($1::int, $2::int)",
                                      {std::to_string(kLockClass), self}, why);
            const bool named = r && std::string(PQgetvalue(r.get(), 0, 0)) == "t";
            if (!named || !Listen(why)) {
                if (!reported) Log::Error("online tables: lost the store: " + (why.empty() ? "name taken" : why));
                reported = true;
                // Dropped even when just the name was refused, so that the next pass sees a broken
                // connection and tries again instead of running without the lock.
                listener->Drop();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                continue;
            }
            reported = false;
        }
        // The timeout bounds how long a stop or a beat waits. The poll result isn't needed, since
        // PQconsumeInput doesn't block when nothing has arrived.
        pollfd fd{PQsocket(listener->Raw()), POLLIN, 0};
        ::poll(&fd, 1, 200);
        if (!PQconsumeInput(listener->Raw())) {
            listener->Drop();
            continue;
        }
        // Copied out first because Take runs statements on this same connection. Notifications
        // arriving with their replies queue in libpq until the next pass.
        std::vector<std::string> payloads;
        while (PGnotify* n = PQnotifies(listener->Raw())) {
            payloads.emplace_back(n->extra ? n->extra : "");
            PQfreemem(n);
        }
        for (const std::string& p : payloads) Take(p);
        // Beats come from this thread, at least a second apart, and pause while the store is lost.
        if (Clock::now() - lastBeat >= std::chrono::seconds(1)) {
            lastBeat = Clock::now();
            if (beat) beat();
        }
    }
}

void PostgresTablePeers::Take(const std::string& payload) {
    std::string text = payload;
    if (!text.empty() && text[0] == '@') {
        std::string why;
        // A payload "@57" names mail row 57. Deleting and reading in one statement means one taker
        // gets the body; no row means it was already taken or pruned.
        Result r = listener->Exec("DELETE FROM online_mail WHERE id = $1::bigint RETURNING body", {text.substr(1)}, why);
        if (!r || PQntuples(r.get()) != 1) {
            Log::Error("online tables: a note from another server is gone: " + why);
            return;
        }
        text = PQgetvalue(r.get(), 0, 0);
    }
    // Parsing without exceptions yields a discarded value for bad text, which fails the array test
    // and is ignored.
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (!list.is_array()) return;
    for (const auto& note : list)
        if (note.is_object() && onNote) onNote(note);
}

namespace {
// The outer optional is empty when the query failed, the inner one when no row matched. Queries
// must select code, owner and liveness in this order.
std::optional<std::optional<TableOwner>> OwnerRow(const Result& r) {
    if (!r) return std::nullopt;
    if (PQntuples(r.get()) == 0) return std::optional<TableOwner>();
    return std::optional<TableOwner>(
        TableOwner{PQgetvalue(r.get(), 0, 0), PQgetvalue(r.get(), 0, 1), std::string(PQgetvalue(r.get(), 0, 2)) == "t"});
}
}  // namespace

// The owner may be a stopped server; the third column tells. The mutex is needed because a libpq
// connection can't serve two threads at once.
std::optional<std::optional<TableOwner>> PostgresTablePeers::SeatOf(const std::string& playerId, std::string& why) {
    std::lock_guard lock(queriesMutex);
    return OwnerRow(queries->Exec("SELECT code, owner, owner IN " CB_LIVE_SERVERS " FROM online_tables "
                                  "WHERE NOT finished AND players @> ARRAY[$1]::text[] ORDER BY updated_at DESC LIMIT 1",
                                  {playerId}, why));
}

std::optional<std::optional<TableOwner>> PostgresTablePeers::OwnerOf(const std::string& code, std::string& why) {
    std::lock_guard lock(queriesMutex);
    return OwnerRow(queries->Exec("SELECT code, owner, owner IN " CB_LIVE_SERVERS
                                  " FROM online_tables WHERE code = $1 AND NOT finished",
                                  {code}, why));
}

// Offers tables of other live servers, so liveness is constant here. The test against '' keeps an
// empty variant from matching tables without a quick value.
std::optional<std::optional<TableOwner>> PostgresTablePeers::QuickAt(const std::string& variant, std::string& why) {
    std::lock_guard lock(queriesMutex);
    return OwnerRow(queries->Exec("SELECT code, owner, true FROM online_tables WHERE NOT finished AND quick = $1 "
                                  "AND quick <> '' AND owner <> $2 AND owner IN " CB_LIVE_SERVERS " LIMIT 1",
                                  {variant, self}, why));
}

// A snapshot that changes nothing: a listed table may be gone by the time it is claimed, and Claim
// checks again.
std::optional<std::vector<std::string>> PostgresTablePeers::Orphans(std::string& why) {
    std::lock_guard lock(queriesMutex);
    Result r = queries->Exec(
        "SELECT code FROM online_tables WHERE NOT finished AND owner NOT IN " CB_LIVE_SERVERS " ORDER BY code", {},
        why);
    if (!r) return std::nullopt;
    std::vector<std::string> codes;
    for (int i = 0; i < PQntuples(r.get()); ++i) codes.push_back(PQgetvalue(r.get(), i, 0));
    return codes;
}

std::optional<std::optional<StoredTable>> PostgresTablePeers::Claim(const std::string& code, std::string& why) {
    std::lock_guard lock(queriesMutex);
    // Under the row's lock: a second claimer sees the first one's name, alive, and takes nothing.
    Result r = queries->Exec("UPDATE online_tables SET owner = $1 WHERE code = $2 AND NOT finished "
                             "AND owner NOT IN " CB_LIVE_SERVERS " RETURNING code, state, finished, updated_at",
                             {self, code}, why);
    if (!r) return std::nullopt;
    // No row means the table is unknown, finished, or owned by a live server.
    if (PQntuples(r.get()) == 0) return std::optional<StoredTable>();
    StoredTable table{PQgetvalue(r.get(), 0, 0), PQgetvalue(r.get(), 0, 1),
                      std::string(PQgetvalue(r.get(), 0, 2)) == "t", std::stoll(PQgetvalue(r.get(), 0, 3))};
    table.owner = self;
    return std::optional<StoredTable>(std::move(table));
}

std::optional<std::set<std::string>> PostgresTablePeers::Live(std::string& why) {
    std::lock_guard lock(queriesMutex);
    Result r = queries->Exec("SELECT * FROM " CB_LIVE_SERVERS " AS live", {}, why);
    if (!r) return std::nullopt;
    std::set<std::string> live;
    for (int i = 0; i < PQntuples(r.get()); ++i) live.insert(PQgetvalue(r.get(), i, 0));
    return live;
}

void PostgresTablePeers::Send(const std::vector<std::pair<std::string, nlohmann::json>>& list) {
    // Per server, the notes in order, packed into payloads under the NOTIFY limit.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> texts;
    for (const auto& [server, note] : list) {
        if (!IsName(server)) continue;
        // The map sorts by name, so order keeps the servers as first seen.
        if (!texts.count(server)) order.push_back(server);
        // Invalid UTF-8 is replaced rather than thrown on, here and so also in the later
        // batch.dump().
        texts[server].push_back(note.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // Held for the whole list, so notes of two concurrent calls don't mix.
    std::lock_guard lock(notesMutex);
    std::string why;
    nlohmann::json batch = nlohmann::json::array();
    auto flushBatch = [&] {
        if (batch.empty()) return;
        // One statement sends all the [channel, payload] pairs, together or not at all. The batch
        // is cleared after a failure too, so lost notes aren't retried.
        if (!notes->Exec("SELECT pg_notify(x->>0, x->>1) FROM jsonb_array_elements($1::jsonb) AS x", {batch.dump()},
                         why))
            Log::Error("online tables: notes to other servers lost: " + why);
        batch = nlohmann::json::array();
    };
    for (const std::string& server : order) {
        std::string payload;
        auto add = [&] {
            if (!payload.empty()) batch.push_back({Channel(server), "[" + payload + "]"});
            payload.clear();
        };
        for (const std::string& text : texts[server]) {
            // The 2 is for the brackets: a text of 6998 bytes still fits, 6999 goes by mail.
            // Earlier notes are flushed first to keep the order.
            if (text.size() + 2 > kNotifyBytes) {  // by the mail table
                add();
                flushBatch();
                // Insert and notify commit together, so the row is visible once the receiver hears
                // of it.
                if (!notes->Exec("WITH m AS (INSERT INTO online_mail(body, at) VALUES($1, $2) RETURNING id) "
                                 "SELECT pg_notify($3, '@' || id) FROM m",
                                 {"[" + text + "]", std::to_string(UnixSeconds()), Channel(server)}, why))
                    Log::Error("online tables: a note to another server lost: " + why);
                continue;
            }
            // The 3 is for brackets and comma: after 4000 bytes, a text of 2997 still joins, while
            // 2998 starts a new payload. With an empty payload add does nothing.
            if (payload.size() + text.size() + 3 > kNotifyBytes) add();
            payload += (payload.empty() ? "" : ",") + text;
        }
        add();
    }
    flushBatch();
    // Mail nobody took (its server stopped) goes after an hour.
    if (++sends % 1000 == 0)
        notes->Exec("DELETE FROM online_mail WHERE at < $1", {std::to_string(UnixSeconds() - 3600)}, why);
}
