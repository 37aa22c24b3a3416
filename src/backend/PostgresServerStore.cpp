/*
 * Keeps accounts, sessions, balances, player data and keyed currency changes in PostgreSQL over a
 * fixed pool of connections. Most calls run on the caller's thread: WithConnection lends a
 * connection, makes the schema if it is still missing, and runs the call's work. Currency changes
 * go into a queue instead, from which one or two committer threads take groups, send each group as
 * a pipelined transaction and then answer every change through its callback. When a single change
 * spoils a group, the group is rolled back and its changes are made one by one. A change with a
 * key first claims a row for it, so a repeat gets the first answer again. poolMutex guards the
 * idle connections, changeMutex the queue and the stopping flag.
 */
#include "PostgresServerStore.h"

#include "StoreConnections.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "SecureRandom.h"
#include "StoreSchema.h"
#include "TextCheck.h"

namespace {
// Runs inside SetUpSchema's transaction, whose end releases the advisory lock; servers starting
// together thus create the tables in turn. The foreign keys all point at accounts, which is what
// lets Classify read a violation as an unknown player.
const char* const kPostgresSchema = R"sql(
SELECT pg_advisory_xact_lock(727274001);
CREATE TABLE IF NOT EXISTS accounts(
    player_id TEXT PRIMARY KEY,
    custom_id TEXT NOT NULL UNIQUE,
    created_at BIGINT NOT NULL,
    data_version INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS balances(
    player_id TEXT NOT NULL REFERENCES accounts(player_id),
    currency TEXT NOT NULL,
    amount BIGINT NOT NULL,
    PRIMARY KEY(player_id, currency));
CREATE TABLE IF NOT EXISTS player_data(
    player_id TEXT NOT NULL REFERENCES accounts(player_id),
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY(player_id, key));
CREATE TABLE IF NOT EXISTS sessions(
    ticket_hash TEXT PRIMARY KEY,
    player_id TEXT NOT NULL REFERENCES accounts(player_id),
    expires_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_player ON sessions(player_id);
CREATE TABLE IF NOT EXISTS currency_changes(
    player_id TEXT NOT NULL REFERENCES accounts(player_id),
    key TEXT NOT NULL,
    currency TEXT NOT NULL,
    amount BIGINT NOT NULL,
    balance BIGINT NOT NULL,
    created_at BIGINT NOT NULL,
    PRIMARY KEY(player_id, key));
CREATE INDEX IF NOT EXISTS currency_changes_by_age ON currency_changes(created_at);
)sql";

// The most changes a committer takes at once. There is no waiting to fill a group: it holds
// whatever queued up while the committer was busy.
constexpr size_t kMaxGroup = 256;
// Creates the currency's row when the player has none, else adds to it in one step, so concurrent
// changes are not lost: 100 with -30 gives 70. Nothing here keeps a balance from going below zero.
// EnsurePrepared and Send recognise this statement by its address, so pass this constant and not a
// copy of the text.
const char* const kAddToBalance =
    "INSERT INTO balances(player_id, currency, amount) VALUES($1, $2, $3) "
    "ON CONFLICT(player_id, currency) DO UPDATE SET amount = balances.amount + EXCLUDED.amount "
    "RETURNING amount";

// A keyed change: claim the key ($1 player, $2 key, $3 currency, $4 amount, $5 now,
// $6 the cutoff: an older key may be claimed again); no row when it is held.
const char* const kClaimKey =
    "INSERT INTO currency_changes(player_id, key, currency, amount, balance, created_at) "
    "VALUES($1, $2, $3, $4, 0, $5) ON CONFLICT(player_id, key) DO UPDATE "
    "SET currency = EXCLUDED.currency, amount = EXCLUDED.amount, created_at = EXCLUDED.created_at "
    "WHERE currency_changes.created_at <= $6 RETURNING 1";
// The amount kept is the signed one: a subtraction of 50 is stored as -50.
const char* const kEarlierChange = "SELECT currency, amount, balance FROM currency_changes WHERE player_id = $1 AND key = $2";
// Replaces the 0 written by the claim with the balance the change led to, for later repeats to
// read.
const char* const kKeepBalance = "UPDATE currency_changes SET balance = $3 WHERE player_id = $1 AND key = $2";

using Result = PgResult;
const std::string kUnavailable = "Back-end store unavailable: ";

// 22003 is a number out of range, here a balance past BIGINT; 23503 is a foreign key violation. A
// null state, as when libpq itself failed, counts as Unavailable.
StoreErrorCode Classify(const char* sqlState) {
    std::string state = sqlState ? sqlState : "";
    if (state == "22003") return StoreErrorCode::OutOfRange;
    if (state == "23503") return StoreErrorCode::AccountNotFound;
    if (state == "40P01") return StoreErrorCode::Busy;  // a deadlock: the same call may succeed again
    return StoreErrorCode::Unavailable;
}

}  // namespace

// One libpq connection, opened on demand and dropped when it breaks.
class PostgresServerStore::Connection {
public:
    // Opens nothing; Ready does that at first use. A timeout of zero or less means statements may
    // run without limit.
    Connection(const std::string& conninfo, int timeoutMs) : conninfo(conninfo), timeoutMs(timeoutMs) {}
    ~Connection() { Drop(); }

    // Connects if needed; false (with why: "Back-end store unavailable: " and the cause) when
    // the database cannot be reached.
    bool Ready(std::string& why) {
        // Looks only at what libpq already knows and sends nothing. A connection the server closed
        // in the meantime is found out by the next statement.
        if (conn && PQstatus(conn) == CONNECTION_OK) return true;
        Drop();
        // The server cancels a statement past the timeout; Await gives up a little later
        // when the server itself does not answer (stopped, frozen, cut off).
        const int connectSeconds = timeoutMs > 0 ? std::max(2, (timeoutMs + 999) / 1000) : 5;
        // Given as a startup option, so the limit holds for the whole session without a statement
        // to set it.
        const std::string options = timeoutMs > 0 ? "-c statement_timeout=" + std::to_string(timeoutMs) : "";
        // The connect limit is the timeout rounded up to whole seconds, at least 2: 4200 ms gives
        // 5, 500 ms gives 2, and no timeout gives 5.
        conn = ConnectPostgres(conninfo, why, options, connectSeconds);
        return conn != nullptr;
    }

    // Runs one statement with text parameters; on failure sets error and returns null.
    Result Exec(const char* sql, const std::vector<std::string>& params, StoreError& error) {
        // Pointers into params, which must live until the statement is sent.
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) values.push_back(p.c_str());
        if (!EnsurePrepared(sql, static_cast<int>(values.size()), error)) return nullptr;
        Result result = Send(sql, values) ? Await() : nullptr;
        // Await drops a connection that did not answer in time, so this must be tested before conn
        // is used for an error text.
        if (!conn) {
            error = {StoreErrorCode::Unavailable, "Back-end store unavailable: no answer within the statement timeout"};
            return nullptr;
        }
        ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        // Only Unavailable gets the prefix. The other codes keep the server's own message, which
        // callers such as ChangeCurrencyThen replace with one for the player.
        error.code = Classify(state);
        error.message = PgMessage(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn));
        if (error.code == StoreErrorCode::Unavailable) error.message = "Back-end store unavailable: " + error.message;
        // Dropped at once, so that Alive is false for the caller and Ready opens a new connection
        // next time.
        if (PQstatus(conn) != CONNECTION_OK) Drop();
        return nullptr;
    }

    // Runs a statement without parameters; false on failure.
    bool Run(const char* sql, StoreError& error) {
        // The simple query protocol takes several statements in one string, which the schema
        // script needs; the parameter form used by Exec takes just one.
        Result result = PQsendQuery(conn, sql) ? Await() : nullptr;
        if (!conn) {
            error = {StoreErrorCode::Unavailable, "Back-end store unavailable: no answer within the statement timeout"};
            return false;
        }
        ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
        error.message = "Back-end store unavailable: " +
                        PgMessage(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn));
        error.code = StoreErrorCode::Unavailable;
        if (PQstatus(conn) != CONNECTION_OK) Drop();
        return false;
    }

    // Sends every statement at once and reads their answers in order (one round
    // trip): results[i] is null where statement i failed or was skipped after a
    // failure (error holds the first failure). False when the connection failed.
    bool Pipeline(const std::vector<std::pair<const char*, std::vector<std::string>>>& statements,
                  std::vector<Result>& results, StoreError& error) {
        results.clear();
        // Done before pipeline mode, because Await reads one ordinary statement's answer. The
        // first use on a connection therefore costs one more round trip. The error passed in must
        // be clear, as the first failure is recorded only when none is there.
        for (const auto& [sql, params] : statements)
            if (!EnsurePrepared(sql, static_cast<int>(params.size()), error)) return false;
        bool sent = PQenterPipelineMode(conn) == 1;
        for (size_t i = 0; sent && i < statements.size(); ++i) {
            std::vector<const char*> values;
            for (const auto& p : statements[i].second) values.push_back(p.c_str());
            sent = Send(statements[i].first, values);
        }
        // The sync marks the end of the batch: after a failure the server skips everything up to
        // it. If sending breaks off, the connection is dropped, since the server may hold part of
        // the batch.
        if (!sent || PQpipelineSync(conn) != 1) {
            error = {StoreErrorCode::Unavailable, "Back-end store unavailable: " + PgMessage(PQerrorMessage(conn))};
            Drop();
            return false;
        }
        for (size_t i = 0; i < statements.size(); ++i) {
            // PQgetResult would block without limit on a silent server, so each read is preceded
            // by a bounded wait.
            if (!WaitIdle()) return Lost(error);
            Result r(PQgetResult(conn));
            if (!r) return Lost(error);
            const ExecStatusType status = PQresultStatus(r.get());
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                results.push_back(std::move(r));
            } else {
                // The statement that failed carries the real cause; those skipped after it only
                // report that the pipeline was aborted. A skipped COMMIT leaves the transaction
                // open, so the caller has to roll back.
                if (status != PGRES_PIPELINE_ABORTED && error.code == StoreErrorCode::None) {
                    error.code = Classify(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE));
                    error.message = PgMessage(PQresultErrorMessage(r.get()));
                    if (error.code == StoreErrorCode::Unavailable)
                        error.message = "Back-end store unavailable: " + error.message;
                }
                // An empty place keeps results[i] in step with statement i.
                results.emplace_back();
            }
            // The results of a statement end with a null, which has to be read before the next
            // statement's can be.
            if (!WaitIdle()) return Lost(error);
            while (PGresult* rest = PQgetResult(conn)) PQclear(rest);  // the end of this statement's answer
        }
        if (!WaitIdle()) return Lost(error);
        Result sync(PQgetResult(conn));
        // After the last statement comes one result for the sync, and pipeline mode can be left
        // only once that is read. A connection still in that mode could not run Exec or Run, so
        // any surprise here drops it.
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || PQexitPipelineMode(conn) != 1) return Lost(error);
        return true;
    }

    // Callers ask this after a failure, before they send anything more on the connection.
    bool Alive() const { return conn != nullptr; }
    // True inside a transaction a failed statement ended (only a rollback is taken).
    bool Aborted() const { return conn && PQtransactionStatus(conn) == PQTRANS_INERROR; }

private:
    // The balance change, the statement every addition runs, is parsed and planned
    // once per connection.
    static constexpr const char* kAddToBalanceName = "add_to_balance";
    // Returns at once for statements other than the balance change. A prepared statement lives as
    // long as its session, so the flag goes back to false in Drop.
    bool EnsurePrepared(const char* sql, int params, StoreError& error) {
        if (sql != kAddToBalance || addPrepared) return true;
        Result r = PQsendPrepare(conn, kAddToBalanceName, sql, params, nullptr) ? Await() : nullptr;
        if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK) return addPrepared = true;
        // Await may have dropped the connection, and then there is no libpq message to read.
        error = {StoreErrorCode::Unavailable,
                 "Back-end store unavailable: " +
                     (conn ? PgMessage(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn)) : std::string("no answer"))};
        if (conn && PQstatus(conn) != CONNECTION_OK) Drop();
        return false;
    }
    // True means that libpq took the statement, not that the server ran it; the outcome comes from
    // reading the answer.
    bool Send(const char* sql, const std::vector<const char*>& values) {
        const int count = static_cast<int>(values.size());
        if (sql == kAddToBalance && addPrepared)
            return PQsendQueryPrepared(conn, kAddToBalanceName, count, values.data(), nullptr, nullptr, 0) == 1;
        return PQsendQueryParams(conn, sql, count, nullptr, values.data(), nullptr, nullptr, 0) == 1;
    }

    // The results of the query sent: the first that failed, else the last. Waits at
    // most a second past the statement timeout; then drops the connection (null
    // result, conn null).
    Result Await() {
        // The extra second lets the server's own cancellation arrive first, which keeps the
        // connection usable: with a 3000 ms timeout, giving up comes at 4000 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + 1000);
        Result kept;
        for (;;) {
            while (PQisBusy(conn)) {
                // -1 makes poll wait without limit, which is what no timeout means.
                int wait = -1;
                if (timeoutMs > 0) {
                    wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline - std::chrono::steady_clock::now())
                                                .count());
                    if (wait <= 0) {
                        // The connection cannot be kept: the late answer would be taken for that
                        // of the next statement.
                        Drop();
                        return nullptr;
                    }
                }
                pollfd p{PQsocket(conn), POLLIN, 0};
                const int ready = ::poll(&p, 1, wait);
                // A signal cut the wait short; going round again works out the time that is left.
                if (ready < 0 && errno == EINTR) continue;
                if (ready == 0) continue;  // the deadline check above ends it
                if (!PQconsumeInput(conn)) break;
            }
            // Reads until null, as libpq accepts no new statement while results are unread.
            PGresult* next = PQgetResult(conn);
            if (!next) break;
            Result r(next);
            // A failure once kept is not replaced, so a script of several statements reports the
            // one that went wrong and not a later result.
            const bool keptFailed = kept && PQresultStatus(kept.get()) != PGRES_COMMAND_OK &&
                                    PQresultStatus(kept.get()) != PGRES_TUPLES_OK;
            if (!keptFailed) kept = std::move(r);
            // A broken connection has nothing more to give.
            if (PQstatus(conn) != CONNECTION_OK) break;
        }
        return kept;
    }
    // Waits (within a second past the statement timeout) until a result can be read without blocking.
    bool WaitIdle() {
        // The deadline starts anew at each call, so a long pipeline may take more than one timeout
        // in all as long as the answers keep coming.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + 1000);
        while (PQisBusy(conn)) {
            int wait = -1;
            if (timeoutMs > 0) {
                wait = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
                // Leaves the connection as it is; Pipeline passes the failure to Lost, which drops
                // it.
                if (wait <= 0) return false;
            }
            pollfd p{PQsocket(conn), POLLIN, 0};
            const int ready = ::poll(&p, 1, wait);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) continue;
            if (!PQconsumeInput(conn)) return false;
        }
        return true;
    }
    // For a pipeline whose remaining answers cannot be read or matched to statements. Returns
    // false so that Pipeline can return it directly.
    bool Lost(StoreError& error) {
        error = {StoreErrorCode::Unavailable, "Back-end store unavailable: no answer within the statement timeout"};
        Drop();
        return false;
    }
    // May be called with nothing open. Closing the session also makes the server roll back a
    // transaction left open on it.
    void Drop() {
        if (conn) PQfinish(conn);
        conn = nullptr;
        addPrepared = false;
    }
    std::string conninfo;
    int timeoutMs;
    PGconn* conn = nullptr;
    bool addPrepared = false;  // on this connection
};

namespace {
using Connection = PostgresServerStore::Connection;

// BEGIN ... COMMIT on one connection; rolls back unless committed.
class Transaction {
public:
    // When BEGIN fails, error says why and the destructor sends nothing; callers check Began
    // before they go on.
    Transaction(Connection& c, StoreError& error) : c(c) { began = c.Run("BEGIN", error); }
    // Lets callers just return on a failure. The rollback's own error is dropped, since the caller
    // already has its answer, and on a lost connection the server rolls back by itself.
    ~Transaction() {
        StoreError ignored;
        if (began && !committed && c.Alive()) c.Run("ROLLBACK", ignored);
    }
    bool Began() const { return began; }
    // A failed COMMIT leaves committed false, so the destructor still sends a ROLLBACK if the
    // connection is alive.
    bool Commit(StoreError& error) { return committed = c.Run("COMMIT", error); }

private:
    Connection& c;
    bool began = false;
    bool committed = false;
};

template <class T>
StoreResult<T> Fail(const StoreError& error) {
    return StoreResult<T>::Failure(error.code, error.message);
}
}  // namespace

// Expects at least one connection, since pool.front() is used below. A database that cannot be
// reached does not stop construction: openError tells why, and WithConnection tries again at each
// call.
PostgresServerStore::PostgresServerStore(std::string conninfo, BackendStoreSettings settings, int connections)
    : conninfo(std::move(conninfo)), settings(std::move(settings)) {
    // The this-> matters: the parameters of the same names have been moved from.
    for (int i = 0; i < connections; ++i) pool.push_back(new Connection(this->conninfo, this->settings.statementTimeoutMs));
    idle = pool;
    Connection& first = *pool.front();
    if (first.Ready(openError)) {
        schemaReady = SetUpSchema(first);
    } else if (openError.starts_with(kUnavailable)) {
        openError.erase(0, kUnavailable.size());  // the opener's callers name the failure themselves
    }
    // One committer below 16 connections, two from there on: 4 / 8 = 0 is raised to 1, and 40 / 8
    // = 5 is cut to 2.
    const int committerCount = std::clamp(connections / 8, 1, 2);  // more only wait on each other's row locks and WAL flushes
    // Started last, because the threads use the pool and the settings at once.
    for (int i = 0; i < committerCount; ++i) committers.emplace_back([this] { CommitterLoop(); });
}

// The committers must end before the connections go, as they still make the queued changes. Other
// calls must be over by then, since nothing here waits for them.
PostgresServerStore::~PostgresServerStore() {
    {
        std::lock_guard lock(changeMutex);
        // Set under the lock, so that a committer between its check and its wait cannot miss the
        // wake-up.
        stopping = true;
    }
    changeReady.notify_all();
    for (auto& t : committers) t.join();  // the queued changes are made (or refused) first
    for (Connection* c : pool) delete c;
}

// On any failure the transaction's destructor rolls back, so the tables are made all together or
// not at all. Running it again changes nothing, which is why a race between two connections does
// no harm beyond a wait on the advisory lock.
bool PostgresServerStore::SetUpSchema(Connection& c) {
    StoreError error;
    Transaction tx(c, error);
    if (!tx.Began() || !c.Run(kPostgresSchema, error) || !tx.Commit(error)) {
        openError = error.message;
        return false;
    }
    openError.clear();
    return true;
}

// Runs work with a connection that no other thread uses meanwhile and hands back its result. work
// must not call WithConnection itself: with all connections lent it would wait for its own.
template <class T>
StoreResult<T> PostgresServerStore::WithConnection(const std::function<StoreResult<T>(Connection&)>& work) {
    Connection* c = nullptr;
    {
        std::unique_lock lock(poolMutex);
        auto free = [this] { return !idle.empty(); };
        // A wait limit of zero or less means waiting as long as it takes.
        if (settings.poolWaitMs <= 0) {
            connectionFree.wait(lock, free);
        } else if (!connectionFree.wait_for(lock, std::chrono::milliseconds(settings.poolWaitMs), free)) {
            return StoreResult<T>::Failure(StoreErrorCode::Unavailable,
                                           "Back-end store unavailable: no free connection within the wait limit");
        }
        // Takes the connection returned last, so light load keeps to a few that are already open.
        c = idle.back();
        idle.pop_back();
    }
    std::string why;
    StoreResult<T> result;
    // Outside the lock, because connecting can take seconds and other callers should still get the
    // idle connections.
    if (!c->Ready(why)) {
        result = StoreResult<T>::Failure(StoreErrorCode::Unavailable, why);
    } else if (!schemaReady && !SetUpSchema(*c)) {
        // Covers a database that was down at construction: the first call to reach it makes the
        // schema.
        result = StoreResult<T>::Failure(StoreErrorCode::Unavailable, "Back-end store unavailable: " + openError);
    } else {
        schemaReady = true;
        result = work(*c);
    }
    {
        std::lock_guard lock(poolMutex);
        // Goes back even when broken; Ready reopens it for the next borrower.
        idle.push_back(c);
    }
    connectionFree.notify_one();
    return result;
}

// Finds the account or makes one, inside the caller's transaction. The flag in the answer is true
// for a new account.
StoreResult<StoreAccount> PostgresServerStore::Login(Connection& c, const std::string& customId, bool createAccount) {
    using R = StoreResult<StoreAccount>;
    StoreError error;
    // An insert that hits a conflict goes round again: if another login made the same custom id,
    // the lookup now finds it; if just the player id was taken, a new one is drawn. Eight rounds
    // bound the loop.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Result found = c.Exec("SELECT player_id FROM accounts WHERE custom_id = $1", {customId}, error);
        if (!found) return Fail<StoreAccount>(error);
        if (PQntuples(found.get()) == 1) return R::Success({PQgetvalue(found.get(), 0, 0), false});
        if (!createAccount) return R::Failure(StoreErrorCode::AccountNotFound, "User not found");
        std::string candidate = SecureRandomHex(8);
        for (char& ch : candidate) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // ON CONFLICT without a target covers both the player id and the custom id. A plain unique
        // violation would abort the transaction and rule out another attempt.
        Result inserted = c.Exec(
            "INSERT INTO accounts(player_id, custom_id, created_at) VALUES($1, $2, $3) "
            "ON CONFLICT DO NOTHING RETURNING player_id",
            {candidate, customId, std::to_string(UnixSecondsNow())}, error);
        if (!inserted) return Fail<StoreAccount>(error);
        if (PQntuples(inserted.get()) != 1) continue;  // taken meanwhile: look again
        // In the same transaction as the account, so no one sees an account without its starting
        // balance.
        Result balance = c.Exec("INSERT INTO balances(player_id, currency, amount) VALUES($1, $2, $3)",
                                {candidate, settings.startingCurrency, std::to_string(settings.startingBalance)},
                                error);
        if (!balance) return Fail<StoreAccount>(error);
        return R::Success({candidate, true});
    }
    return R::Failure(StoreErrorCode::Unavailable, "Back-end store unavailable: could not choose a player id");
}

// An empty ticket hash asks OpenSession for the login alone.
StoreResult<StoreAccount> PostgresServerStore::LoginWithCustomId(const std::string& customId, bool createAccount) {
    return OpenSession(customId, createAccount, "", 0);
}

// Login and session are one transaction: if the session cannot be stored, a new account is not
// kept either.
StoreResult<StoreAccount> PostgresServerStore::OpenSession(const std::string& customId, bool createAccount,
                                                           const std::string& ticketHash, int64_t expiresAt) {
    using R = StoreResult<StoreAccount>;
    if (customId.empty()) return R::Failure(StoreErrorCode::InvalidArgument, "Custom id is empty");
    // Parameters go to libpq as C strings, which a NUL would cut short: "ab\0c" would log in as
    // "ab".
    if (!IsStorableText(customId))
        return R::Failure(StoreErrorCode::InvalidArgument, "Custom id is not UTF-8 text without NUL");
    return WithConnection<StoreAccount>([&](Connection& c) {
        StoreError error;
        Transaction tx(c, error);
        if (!tx.Began()) return Fail<StoreAccount>(error);
        R login = Login(c, customId, createAccount);
        if (!login.Ok()) return login;
        if (!ticketHash.empty()) {
            const std::string& playerId = login.value->playerId;
            // Clears out this player's expired sessions as a side job of logging in. Those still
            // valid stay, so a player can have several at once.
            if (!c.Exec("DELETE FROM sessions WHERE player_id = $1 AND expires_at <= $2",
                        {playerId, std::to_string(UnixSecondsNow())}, error) ||
                !c.Exec("INSERT INTO sessions(ticket_hash, player_id, expires_at) VALUES($1, $2, $3)",
                        {ticketHash, playerId, std::to_string(expiresAt)}, error))
                return Fail<StoreAccount>(error);
        }
        if (!tx.Commit(error)) return Fail<StoreAccount>(error);
        return login;
    });
}

// An unknown ticket is a success without a value. Expiry is not checked here: the caller gets
// expiresAt and has to compare it.
StoreResult<std::optional<StoreSession>> PostgresServerStore::FindSession(const std::string& ticketHash) {
    using S = std::optional<StoreSession>;
    return WithConnection<S>([&](Connection& c) {
        StoreError error;
        Result r = c.Exec("SELECT player_id, expires_at FROM sessions WHERE ticket_hash = $1", {ticketHash}, error);
        if (!r) return Fail<S>(error);
        if (PQntuples(r.get()) == 0) return StoreResult<S>::Success(std::nullopt);
        return StoreResult<S>::Success(
            StoreSession{PQgetvalue(r.get(), 0, 0), std::stoll(PQgetvalue(r.get(), 0, 1))});
    });
}

// The blocking form: waits until the callback has delivered the answer. Do not call it from a
// change's callback: that runs on a committer thread, which would then wait for work only a
// committer can do.
StoreResult<CurrencyChangeResult> PostgresServerStore::ChangeCurrency(const std::string& playerId,
                                                                      const CurrencyChange& change) {
    // Shared, because a promise cannot be copied along with the callback that holds it.
    auto done = std::make_shared<std::promise<StoreResult<CurrencyChangeResult>>>();
    auto answer = done->get_future();
    ChangeCurrencyThen(playerId, change, [done](StoreResult<CurrencyChangeResult> result) { done->set_value(std::move(result)); });
    return answer.get();
}

// done is called once: on this thread when the change is invalid or the store is closing,
// otherwise on a committer thread after the outcome is known.
void PostgresServerStore::ChangeCurrencyThen(const std::string& playerId, const CurrencyChange& change, ChangeDone done) {
    using R = StoreResult<CurrencyChangeResult>;
    if (auto invalid = ValidateCurrencyChange(playerId, change)) return done(R::Failure(invalid->code, invalid->message));
    // From here on the change is a signed delta, 50 taken away being -50, and its queueing time is
    // kept for the wait limit. The callback is wrapped so that the server's wording gives way to a
    // message that names the currency or the missing user.
    PendingChange pending{playerId, change, change.add ? change.amount : -change.amount, std::chrono::steady_clock::now(),
                          [done = std::move(done), currency = change.currency](R result) {
                              if (result.error.code == StoreErrorCode::AccountNotFound) result.error.message = "User not found";
                              if (result.error.code == StoreErrorCode::OutOfRange)
                                  result.error.message = "Balance of " + currency + " would leave the 64-bit range";
                              done(std::move(result));
                          }};
    {
        std::lock_guard lock(changeMutex);
        if (!stopping) {
            changes.push_back(std::move(pending));
            // Marks the change as queued. A moved-from function need not be empty, so it is
            // emptied here for the test below.
            pending.done = nullptr;
        }
    }
    // Called without the lock, so the callback may use the store again.
    if (pending.done) return pending.done(R::Failure(StoreErrorCode::Unavailable, "Back-end store is closing"));
    changeReady.notify_one();
}

// Each committer takes what has queued up, up to kMaxGroup, and commits it without holding the
// lock. While it works, new changes gather for the next group, so groups grow with the load.
void PostgresServerStore::CommitterLoop() {
    std::vector<PendingChange> group;
    for (;;) {
        {
            std::unique_lock lock(changeMutex);
            changeReady.wait(lock, [this] { return stopping || !changes.empty(); });
            // Reached only when stopping is set. With changes still queued the loop goes on, so
            // closing empties the queue first: 300 left make one group of 256 and one of 44.
            if (changes.empty()) return;  // stopping, and nothing is left
            while (!changes.empty() && group.size() < kMaxGroup) {
                group.push_back(std::move(changes.front()));
                changes.pop_front();
            }
        }
        // A change that waited past the wait limit is answered without being made.
        if (settings.poolWaitMs > 0) {
            // With a limit of 2000 ms, a change queued 2500 ms ago is refused and one queued 1500
            // ms ago is kept. None of the refused ones reached the database, so the caller can try
            // again without a double change.
            const auto limit = std::chrono::steady_clock::now() - std::chrono::milliseconds(settings.poolWaitMs);
            std::erase_if(group, [&](PendingChange& p) {
                if (p.queued >= limit) return false;
                p.done(StoreResult<CurrencyChangeResult>::Failure(
                    StoreErrorCode::Unavailable, "Back-end store unavailable: no free connection within the wait limit"));
                return true;
            });
        }
        if (!group.empty()) CommitGroup(group);
        group.clear();
    }
}

// Answers each change of the group once. The callbacks come after the connection is back in the
// pool, so one that uses the store does not wait for its own group's connection.
void PostgresServerStore::CommitGroup(std::vector<PendingChange>& group) {
    using R = StoreResult<CurrencyChangeResult>;
    // A lone change without a key is one statement that commits itself, so it needs neither BEGIN
    // nor COMMIT.
    if (group.size() == 1 && group[0].change.key.empty()) {
        group[0].done(WithConnection<CurrencyChangeResult>([&](Connection& c) { return ChangeIn(c, group[0], false); }));
        return;
    }
    // Row locks are then taken in one order by all committers, here and on other servers, which
    // avoids most deadlocks. The stable sort keeps equal changes in the order they were queued.
    std::stable_sort(group.begin(), group.end(), [](const PendingChange& a, const PendingChange& b) {
        return std::tie(a.playerId, a.change.currency, a.change.key) < std::tie(b.playerId, b.change.currency, b.change.key);
    });
    // results[i] belongs to group[i] as sorted, so the group must not be reordered after this.
    std::vector<R> results(group.size());
    const bool keyed = std::any_of(group.begin(), group.end(), [](const PendingChange& p) { return !p.change.key.empty(); });
    auto made = WithConnection<bool>([&](Connection& c) {
        StoreError error;
        if (!keyed) return Pipelined(c, group, results);
        // Before the group's transaction, so the deletion commits by itself and its row locks are
        // not held for the group.
        if (!PruneKeys(c, error)) return Fail<bool>(error);
        return KeyedPipelined(c, group, results);
    });
    for (size_t i = 0; i < group.size(); ++i)
        group[i].done(made.Ok() ? std::move(results[i]) : R::Failure(made.error.code, made.error.message));
}

// Changes without keys, in one round trip: BEGIN, each change, COMMIT.
StoreResult<bool> PostgresServerStore::Pipelined(Connection& c, std::vector<PendingChange>& group,
                                                 std::vector<StoreResult<CurrencyChangeResult>>& results) {
    using R = StoreResult<CurrencyChangeResult>;
    std::vector<std::pair<const char*, std::vector<std::string>>> statements;
    statements.reserve(group.size() + 2);
    statements.push_back({"BEGIN", {}});
    // BEGIN is statement 0, so change i is answered at i + 1: three changes make five statements,
    // with the balances at 1 to 3.
    for (const PendingChange& p : group) statements.push_back({kAddToBalance, {p.playerId, p.change.currency, std::to_string(p.delta)}});
    statements.push_back({"COMMIT", {}});
    std::vector<Result> answers;
    StoreError error;
    const bool answered = c.Pipeline(statements, answers, error);
    if (answered && error.code == StoreErrorCode::None) {
        // Each change gets the balance right after it, earlier ones in the group included: 100
        // with +10 and +5 answers 110 and 115.
        for (size_t i = 0; i < group.size(); ++i) results[i] = R::Success({std::stoll(PQgetvalue(answers[i + 1].get(), 0, 0)), false});
        return StoreResult<bool>::Success(true);
    }
    // Without an answer it is unknown whether the COMMIT took effect, so nothing is tried again:
    // that could count a change twice.
    if (!answered || !c.Alive()) return Fail<bool>(error);
    StoreError ignored;
    // The failed statement left the transaction open and aborted; after this none of the group's
    // changes is in the database.
    c.Run("ROLLBACK", ignored);
    // These codes come from one change or from a clash over locks, so the others can still
    // succeed. Other failures would likely hit each change again and are given to all.
    const bool oneChangeFailed = error.code == StoreErrorCode::AccountNotFound || error.code == StoreErrorCode::OutOfRange ||
                                 error.code == StoreErrorCode::Busy;
    if (!oneChangeFailed || !c.Alive()) return Fail<bool>(error);
    for (size_t i = 0; i < group.size(); ++i) results[i] = ChangeIn(c, group[i], false);  // the others must not fail with it
    return StoreResult<bool>::Success(true);
}

// Makes one change apart from its group. A keyed one gets its own transaction, because claim,
// balance and kept answer have to stand or fall together; one without a key is a single statement.
StoreResult<CurrencyChangeResult> PostgresServerStore::ChangeIn(Connection& c, const PendingChange& p,
                                                                bool inTransaction) {
    using R = StoreResult<CurrencyChangeResult>;
    StoreError error;
    if (!p.change.key.empty()) {
        if (inTransaction) return ChangeOnce(c, p);
        if (!PruneKeys(c, error)) return Fail<CurrencyChangeResult>(error);
        Transaction tx(c, error);
        if (!tx.Began()) return Fail<CurrencyChangeResult>(error);
        R result = ChangeOnce(c, p);
        // A replay or a refused key wrote nothing, so the transaction is left to roll back.
        if (result.Ok() && !result.value->replayed && !tx.Commit(error)) return Fail<CurrencyChangeResult>(error);
        return result;
    }
    Result r = c.Exec(kAddToBalance, {p.playerId, p.change.currency, std::to_string(p.delta)}, error);
    if (!r) return Fail<CurrencyChangeResult>(error);
    return R::Success({std::stoll(PQgetvalue(r.get(), 0, 0)), false});
}

// Deletes keys past their lifetime, at most once per interval for this store. False means the
// deletion failed, and the caller's changes fail with it.
bool PostgresServerStore::PruneKeys(Connection& c, StoreError& error) {
    const int64_t now = UnixSecondsNow();
    int64_t pruned = lastKeyPrune.load();
    // Two committers may get here together; the exchange lets one of them through and the other
    // carries on without pruning. The time is set before the deletion, so a failed one is not
    // repeated until the next interval.
    if (now - pruned < kKeyPruneIntervalSeconds || !lastKeyPrune.compare_exchange_strong(pruned, now)) return true;
    return c.Exec("DELETE FROM currency_changes WHERE created_at <= $1",
                  {std::to_string(now - settings.idempotencyKeySeconds)}, error) != nullptr;
}

// Claims the key first: a second caller with the same key waits for the first
// one's transaction and then finds its row. Inside the caller's transaction; a
// repeat or a reused key writes nothing.
StoreResult<CurrencyChangeResult> PostgresServerStore::ChangeOnce(Connection& c, const PendingChange& p) {
    using R = StoreResult<CurrencyChangeResult>;
    StoreError error;
    const int64_t now = UnixSecondsNow();
    // The same limit, edge included, as in PruneKeys: an expired key can be used anew whether or
    // not its row has been deleted yet.
    const std::string cutoff = std::to_string(now - settings.idempotencyKeySeconds);
    const CurrencyChange& change = p.change;
    Result claimed = c.Exec(
        kClaimKey, {p.playerId, change.key, change.currency, std::to_string(p.delta), std::to_string(now), cutoff}, error);
    if (!claimed) return Fail<CurrencyChangeResult>(error);
    // No row means that the key is held by a change still within its lifetime.
    if (PQntuples(claimed.get()) == 0) {
        Result earlier = c.Exec(kEarlierChange, {p.playerId, change.key}, error);
        if (!earlier) return Fail<CurrencyChangeResult>(error);
        return Earlier(p, earlier.get());
    }
    Result r = c.Exec(kAddToBalance, {p.playerId, change.currency, std::to_string(p.delta)}, error);
    if (!r) return Fail<CurrencyChangeResult>(error);
    const std::string balance = PQgetvalue(r.get(), 0, 0);
    // In the same transaction as the claim, so others do not see the 0 that the claim put in as
    // balance.
    if (!c.Exec(kKeepBalance, {p.playerId, change.key, balance}, error)) return Fail<CurrencyChangeResult>(error);
    return R::Success({std::stoll(balance), false});
}

// The answer to a change whose key was held: the first change's balance again, or
// KeyReused when the key came with another change.
StoreResult<CurrencyChangeResult> PostgresServerStore::Earlier(const PendingChange& p, pg_result* earlier) {
    using R = StoreResult<CurrencyChangeResult>;
    // The row may have been pruned between the failed claim and this read.
    if (PQntuples(earlier) != 1)
        return R::Failure(StoreErrorCode::Unavailable, "Back-end store unavailable: a key vanished; try again");
    // The sign counts too: adding 50 and taking 50 under one key are different changes.
    if (PQgetvalue(earlier, 0, 0) != p.change.currency || std::stoll(PQgetvalue(earlier, 0, 1)) != p.delta)
        return R::Failure(StoreErrorCode::KeyReused, kReusedIdempotencyKey);
    // The balance is the one after the first change, not today's; true marks the answer as
    // replayed.
    return R::Success({std::stoll(PQgetvalue(earlier, 0, 2)), true});
}

// A group with keys in three round trips: BEGIN and every key's claim; each change
// whose key was claimed (or that has none) made, each other one's first answer read;
// the claimed keys' balances kept and COMMIT. A key twice in the group is claimed
// by its first change, whose answer the others share.
StoreResult<bool> PostgresServerStore::KeyedPipelined(Connection& c, std::vector<PendingChange>& group,
                                                      std::vector<StoreResult<CurrencyChangeResult>>& results) {
    using R = StoreResult<CurrencyChangeResult>;
    using Statements = std::vector<std::pair<const char*, std::vector<std::string>>>;
    // Read once, so that all keys of the group are judged by the same cutoff.
    const int64_t now = UnixSecondsNow();
    const std::string nowText = std::to_string(now), cutoff = std::to_string(now - settings.idempotencyKeySeconds);
    // Keys belong to a player: the same key text from two players makes two claims.
    std::map<std::pair<std::string, std::string>, size_t> firstOfKey;
    std::vector<size_t> sameAs(group.size(), SIZE_MAX);  // a later change of a key: its first change
    Statements claims{{"BEGIN", {}}};
    std::vector<size_t> claimOf(group.size(), SIZE_MAX);  // the answer of the change's claim
    for (size_t i = 0; i < group.size(); ++i) {
        const PendingChange& p = group[i];
        if (p.change.key.empty()) continue;
        auto [first, isFirst] = firstOfKey.try_emplace({p.playerId, p.change.key}, i);
        if (!isFirst) {
            sameAs[i] = first->second;
            continue;
        }
        // An index into the claims, where 0 is BEGIN. For one player's changes with no key, k1, k1
        // and k2, claimOf holds 1 for the second and 2 for the fourth, and sameAs[2] is 1.
        claimOf[i] = claims.size();
        claims.push_back({kClaimKey, {p.playerId, p.change.key, p.change.currency, std::to_string(p.delta), nowText, cutoff}});
    }
    std::vector<Result> claimed, made, kept;
    StoreError error;
    // Shared by the three round trips. The rollback also undoes the claims, so ChangeIn starts
    // each change afresh, and a repeated key in the group then finds the row its first change
    // committed. A lost connection fails the whole group, as its COMMIT may have gone through.
    auto failed = [&](bool answered) {
        if (!answered || !c.Alive()) return Fail<bool>(error);
        StoreError ignored;
        c.Run("ROLLBACK", ignored);
        const bool oneChangeFailed = error.code == StoreErrorCode::AccountNotFound ||
                                     error.code == StoreErrorCode::OutOfRange || error.code == StoreErrorCode::Busy;
        if (!oneChangeFailed || !c.Alive()) return Fail<bool>(error);
        for (size_t i = 0; i < group.size(); ++i) results[i] = ChangeIn(c, group[i], false);  // the others must not fail with it
        return StoreResult<bool>::Success(true);
    };
    // Has to be answered before the rest is sent, because each claim decides whether its change is
    // made or just looked up.
    bool answered = c.Pipeline(claims, claimed, error);
    if (!answered || error.code != StoreErrorCode::None) return failed(answered);
    Statements changes;
    std::vector<bool> fresh(group.size(), false);  // made now, not answered from before
    std::vector<size_t> answerOf(group.size(), SIZE_MAX);
    for (size_t i = 0; i < group.size(); ++i) {
        const PendingChange& p = group[i];
        if (sameAs[i] != SIZE_MAX) continue;
        fresh[i] = p.change.key.empty() || PQntuples(claimed[claimOf[i]].get()) == 1;
        // Counted without a BEGIN, so it differs from claimOf: in the example above the answers
        // are 0, 1 and 2 for the first, second and fourth change.
        answerOf[i] = changes.size();
        if (fresh[i])
            changes.push_back({kAddToBalance, {p.playerId, p.change.currency, std::to_string(p.delta)}});
        else
            changes.push_back({kEarlierChange, {p.playerId, p.change.key}});
    }
    answered = c.Pipeline(changes, made, error);
    if (!answered || error.code != StoreErrorCode::None) return failed(answered);
    Statements keep;
    for (size_t i = 0; i < group.size(); ++i) {
        if (sameAs[i] != SIZE_MAX) continue;
        pg_result* answer = made[answerOf[i]].get();
        results[i] = fresh[i] ? R::Success({std::stoll(PQgetvalue(answer, 0, 0)), false}) : Earlier(group[i], answer);
        // A change without a key has no row to keep its balance in, and a replayed one already has
        // its balance there.
        if (fresh[i] && !group[i].change.key.empty())
            keep.push_back({kKeepBalance, {group[i].playerId, group[i].change.key, PQgetvalue(answer, 0, 0)}});
    }
    // Sent even when there are no balances to keep, since the changes are still uncommitted. The
    // results set so far count only once this succeeds; failed replaces or discards them.
    keep.push_back({"COMMIT", {}});
    answered = c.Pipeline(keep, kept, error);
    if (!answered || error.code != StoreErrorCode::None) return failed(answered);
    // Comes last because it copies from the first changes' results, which the loop above has
    // filled in and the COMMIT has confirmed.
    for (size_t i = 0; i < group.size(); ++i) {
        if (sameAs[i] == SIZE_MAX) continue;
        const size_t first = sameAs[i];
        if (!fresh[first]) {  // held from before: the kept change answers
            // Compared with the stored row and not with the first change of the group, which may
            // itself have been refused as a reused key.
            results[i] = Earlier(group[i], made[answerOf[first]].get());
        } else if (group[first].change.currency != group[i].change.currency || group[first].delta != group[i].delta) {
            results[i] = R::Failure(StoreErrorCode::KeyReused, kReusedIdempotencyKey);
        } else {
            // A fresh first change has a balance by now. Two equal requests in one group thus move
            // the balance once, and the second is marked as replayed.
            results[i] = R::Success({results[first].value->balance, true});
        }
    }
    return StoreResult<bool>::Success(true);
}

// The left join tells two cases apart in one query: no row means no such account, while an account
// without balances gives one row of nulls and so an empty map.
StoreResult<std::map<std::string, int64_t>> PostgresServerStore::GetBalances(const std::string& playerId) {
    using M = std::map<std::string, int64_t>;
    return WithConnection<M>([&](Connection& c) {
        StoreError error;
        Result r = c.Exec(
            "SELECT b.currency, b.amount FROM accounts a LEFT JOIN balances b ON b.player_id = a.player_id "
            "WHERE a.player_id = $1",
            {playerId}, error);
        if (!r) return Fail<M>(error);
        if (PQntuples(r.get()) == 0) return StoreResult<M>::Failure(StoreErrorCode::AccountNotFound, "User not found");
        M balances;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            if (!PQgetisnull(r.get(), i, 0)) balances[PQgetvalue(r.get(), i, 0)] = std::stoll(PQgetvalue(r.get(), i, 1));
        return StoreResult<M>::Success(std::move(balances));
    });
}

// Uses the same left join as GetBalances. An account without data is a success with no value, not
// an empty map.
StoreResult<std::optional<std::map<std::string, std::string>>> PostgresServerStore::GetPlayerData(
    const std::string& playerId) {
    using D = std::optional<std::map<std::string, std::string>>;
    return WithConnection<D>([&](Connection& c) {
        StoreError error;
        Result r = c.Exec(
            "SELECT d.key, d.value FROM accounts a LEFT JOIN player_data d ON d.player_id = a.player_id "
            "WHERE a.player_id = $1",
            {playerId}, error);
        if (!r) return Fail<D>(error);
        if (PQntuples(r.get()) == 0) return StoreResult<D>::Failure(StoreErrorCode::AccountNotFound, "User not found");
        std::map<std::string, std::string> data;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            if (!PQgetisnull(r.get(), i, 0)) data[PQgetvalue(r.get(), i, 0)] = PQgetvalue(r.get(), i, 1);
        return StoreResult<D>::Success(data.empty() ? D() : D(std::move(data)));
    });
}

// Adds or replaces the given keys and leaves the player's other keys alone. The answer is the
// account's data version.
StoreResult<int> PostgresServerStore::UpdatePlayerData(const std::string& playerId,
                                                       const std::map<std::string, std::string>& data) {
    using R = StoreResult<int>;
    // All of the data is checked before a connection is taken, so bad input costs no database
    // work.
    for (const auto& [key, value] : data)
        if (key.empty()) return R::Failure(StoreErrorCode::InvalidArgument, "Data key is empty");
    for (const auto& [key, value] : data)
        if (!IsStorableText(key) || !IsStorableText(value))
            return R::Failure(StoreErrorCode::InvalidArgument, "Data keys and values must be UTF-8 text without NUL");
    return WithConnection<int>([&](Connection& c) {
        StoreError error;
        Transaction tx(c, error);
        if (!tx.Began()) return Fail<int>(error);
        // Comes first because it shows that the account exists and locks its row, so updates of
        // one player go in turn. The version rises by one per call, not per key: 7 with three keys
        // becomes 8. Empty data adds 0 and just reads it.
        Result version = c.Exec("UPDATE accounts SET data_version = data_version + $2 WHERE player_id = $1 "
                                "RETURNING data_version",
                                {playerId, data.empty() ? "0" : "1"}, error);
        if (!version) return Fail<int>(error);
        if (PQntuples(version.get()) == 0) return R::Failure(StoreErrorCode::AccountNotFound, "User not found");
        // A failure on any key returns without a commit, so the keys before it and the new version
        // are rolled back as well.
        for (const auto& [key, value] : data)
            if (!c.Exec("INSERT INTO player_data(player_id, key, value) VALUES($1, $2, $3) "
                        "ON CONFLICT(player_id, key) DO UPDATE SET value = EXCLUDED.value",
                        {playerId, key, value}, error))
                return Fail<int>(error);
        if (!tx.Commit(error)) return Fail<int>(error);
        return R::Success(std::stoi(PQgetvalue(version.get(), 0, 0)));
    });
}
