/*
 * Keeps accounts, balances and per-player data in one SQLite file. Calls make sure the database is
 * open, and those that write do so in a Transaction that rolls back on an early return; SQLite
 * errors pass through Failed, which turns them into Busy or Unavailable. Opening checks the file
 * first: unreadable content or tables without the expected columns get it moved aside for a fresh
 * store, while other failures leave it for the next call to try again. Both currency calls go
 * through ChangeCurrency, where an optional key lets a repeated request be answered without a
 * second change.
 */
#include "SqliteBackendStore.h"

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <random>

#include "platform/Log.h"
#include "platform/SafeFile.h"
#include "SqliteKeyedChanges.h"
#include "SqliteStatement.h"
#include "StoreSchema.h"

namespace fs = std::filesystem;

namespace {

// Statements whose preparation proves the tables have the expected columns.
const char* const kSchemaProbes[] = {
    "SELECT player_id, custom_id, created_at, data_version FROM accounts LIMIT 0",
    "SELECT player_id, currency, amount FROM balances LIMIT 0",
    "SELECT player_id, key, value FROM player_data LIMIT 0",
    "SELECT player_id, key, currency, amount, balance, created_at FROM currency_changes LIMIT 0",
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so what the transaction reads cannot be changed
    // by another connection before it writes. Waiting for the lock is bounded by the busy timeout
    // set in TryOpen.
    explicit Transaction(sqlite3* db) : db(db) {
        began = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Covers every early return in the callers, and also a COMMIT that failed, since committed is
    // then still false.
    ~Transaction() {
        if (began && !committed) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool Began() const { return began; }
    bool Commit() {
        committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        return committed;
    }

private:
    sqlite3* db;
    bool began = false;
    bool committed = false;
};

// Two 32-bit draws give 16 hex digits, and the 17th char holds the NUL. Nothing here checks that
// the id is free; LoginWithCustomId does that when it inserts.
std::string NewPlayerId() {
    static std::random_device device;
    char id[17];
    std::snprintf(id, sizeof id, "%08X%08X", static_cast<unsigned>(device()), static_cast<unsigned>(device()));
    return id;
}

int64_t UnixSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool IsTransient(int code) {
    // Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Only SQLite's own verdict on the file's content sets a database aside.
bool IsUnreadableContent(int code) {
    int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

void MoveAsideIfPresent(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) SafeFile::MoveAside(path);
}
}  // namespace

// Construction succeeds even when the database cannot be opened; later calls try again through
// EnsureOpen and report the failure in their results.
SqliteBackendStore::SqliteBackendStore(fs::path file, BackendStoreSettings settings)
    : file(std::move(file)), settings(std::move(settings)) {
    EnsureOpen();
}

// Cheap once open, so each operation calls it first. A busy database is not logged, as it is
// expected to clear and a later call opens it. The result comes from db because
// MoveAsideAndRecreate may have opened a fresh store although outcome still says Unusable.
bool SqliteBackendStore::EnsureOpen() {
    if (db) return true;
    std::string why;
    OpenOutcome outcome = TryOpen(why);
    if (outcome == OpenOutcome::Unusable) MoveAsideAndRecreate(why);
    if (outcome == OpenOutcome::Failed) openFailure = why;
    if (outcome == OpenOutcome::Failed && !openWasBusy)
        Log::Error("BackendStore: cannot open " + this->file.string() + " (" + why +
                   "); the file is left as it is and the store is unavailable");
    return db != nullptr;
}

SqliteBackendStore::~SqliteBackendStore() { Close(); }

void SqliteBackendStore::Close() {
    if (db) sqlite3_close_v2(db);  // deferred until statements still alive are finalised
    db = nullptr;
}

bool SqliteBackendStore::Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

SqliteBackendStore::OpenOutcome SqliteBackendStore::TryOpen(std::string& why) {
    // Describes this attempt only; Failed reads it later to choose between Busy and Unavailable
    // while there is no handle.
    openWasBusy = false;
    std::vector<std::string> moved;
    // This has to come before the open, because SQLite would pick up journal files lying beside
    // the database.
    const bool cleared = SafeFile::ClearDatabaseSidecars(file, moved, &why);
    for (const std::string& line : moved) Log::Error("BackendStore: " + line);
    if (!cleared) return OpenOutcome::Failed;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The message is copied before Close because it belongs to the handle. sqlite3_open_v2 usually
    // hands back a handle even when it fails, and that one must be closed too; it is null only
    // when memory for it ran out.
    auto fail = [&](int code) {
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        Close();
        openWasBusy = IsTransient(code);
        return IsUnreadableContent(code) ? OpenOutcome::Unusable : OpenOutcome::Failed;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, settings.busyTimeoutMs);
    // In WAL mode synchronous=FULL syncs the log at each commit, so a committed change survives a
    // power loss. SQLite keeps foreign_keys per connection, so it must be set at every open.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") || !Exec("PRAGMA foreign_keys=ON"))
        return fail(sqlite3_extended_errcode(db));
    {
        // quick_check answers a single row "ok" for a sound file, or rows describing the problems.
        // It skips comparing indexes with their tables, which makes it faster than
        // integrity_check.
        SqliteStatement check(db, "PRAGMA quick_check");
        if (check.Step() != SQLITE_ROW) return fail(sqlite3_extended_errcode(db));
        if (check.Text(0) != "ok") {
            // Read the text before Close: the statement is still alive here and its row is the
            // only source of the reason.
            why = "integrity check: " + check.Text(0);
            Close();
            return OpenOutcome::Unusable;
        }
    }
    if (sqlite3_exec(db, kSqliteAccountTables, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_extended_errcode(db));
    // Preparing is enough, as SQLite resolves table and column names while compiling; no probe is
    // ever stepped. A missing column shows as SQLITE_ERROR, while a lock or an I/O error has
    // another primary code and must not set the file aside.
    for (const char* probe : kSchemaProbes) {
        SqliteStatement statement(db, probe);
        if (!statement.Prepared()) {
            // A database whose tables lack the store's columns is someone else's.
            if ((statement.LastCode() & 0xff) == SQLITE_ERROR) {
                why = sqlite3_errmsg(db);
                Close();
                return OpenOutcome::Unusable;
            }
            return fail(statement.LastCode());
        }
    }
    return OpenOutcome::Opened;
}

// Expects the handle to be closed already, as TryOpen leaves it when it returns Unusable. The
// database moves first, and if that fails nothing else is touched, so it stays together with its
// journal.
void SqliteBackendStore::MoveAsideAndRecreate(const std::string& why) {
    std::string moveError;
    auto aside = SafeFile::MoveAside(file, &moveError);
    if (!aside) {
        Log::Error("BackendStore: unreadable database " + file.string() + " (" + why +
                   ") could not be moved aside (" + moveError + "); the store is unavailable");
        return;
    }
    // The journal files belong to the old database; never let them meet the new one.
    MoveAsideIfPresent(file.string() + "-wal");
    // The -shm file is only an index into the WAL that SQLite can rebuild, so it is deleted, while
    // the -wal may hold committed changes and is kept.
    std::error_code ec;
    fs::remove(file.string() + "-shm", ec);
    Log::Error("BackendStore: unreadable database " + file.string() + " (" + why + "); moved it aside to " +
               aside->string() + " and created a fresh store");
    // One further attempt, without recursion: if the fresh file cannot be opened either, the store
    // stays closed and the reason is logged.
    std::string again;
    if (TryOpen(again) != OpenOutcome::Opened)
        Log::Error("BackendStore: cannot create a fresh store at " + file.string() + " (" + again + ")");
}

template <class T>
StoreResult<T> SqliteBackendStore::Failed(const std::string& what) {
    // With no handle there is no SQLite error to ask for, so the answer comes from what the last
    // open attempt left behind.
    if (!db) {
        if (openWasBusy) return StoreResult<T>::Failure(StoreErrorCode::Busy, "Back-end store busy: database is locked");
        return StoreResult<T>::Failure(StoreErrorCode::Unavailable,
                                       "Back-end store unavailable: " + (openFailure.empty() ? "the store is not open" : openFailure));
    }
    // This reads the handle's latest error, so it must run before another SQLite call on db.
    // Callers use it in their return expression, which is evaluated before their Transaction's
    // destructor issues ROLLBACK.
    std::string detail = sqlite3_errmsg(db);
    if (IsTransient(sqlite3_extended_errcode(db)))
        return StoreResult<T>::Failure(StoreErrorCode::Busy, "Back-end store busy: " + detail);
    Log::Error("BackendStore: " + what + " failed: " + detail);
    return StoreResult<T>::Failure(StoreErrorCode::Unavailable, "Back-end store unavailable: " + detail);
}

template <class T>
std::optional<StoreResult<T>> SqliteBackendStore::UnlessAccountExists(const std::string& playerId, const char* what) {
    // An empty optional means the account exists and the caller may go on; otherwise it holds the
    // finished refusal, already in the caller's result type. In a writing call this runs inside
    // the transaction, so the answer still holds at the commit.
    SqliteStatement find(db, "SELECT 1 FROM accounts WHERE player_id = ?1");
    int rc = find.Bind(1, playerId).Step();
    if (rc == SQLITE_ROW) return std::nullopt;
    if (rc == SQLITE_DONE) return StoreResult<T>::Failure(StoreErrorCode::AccountNotFound, "User not found");
    return Failed<T>(what);
}

StoreResult<StoreAccount> SqliteBackendStore::LoginWithCustomId(const std::string& customId, bool createAccount) {
    using R = StoreResult<StoreAccount>;
    if (customId.empty()) return R::Failure(StoreErrorCode::InvalidArgument, "Custom id is empty");
    if (!EnsureOpen()) return Failed<StoreAccount>("login");
    // Lookup and insert share one write transaction, so two processes logging in with the same new
    // custom id cannot both find it missing.
    Transaction tx(db);
    if (!tx.Began()) return Failed<StoreAccount>("login");
    {
        SqliteStatement find(db, "SELECT player_id FROM accounts WHERE custom_id = ?1");
        int rc = find.Bind(1, customId).Step();
        // Returning without a commit only rolls back a transaction that wrote nothing.
        if (rc == SQLITE_ROW) return R::Success({find.Text(0), false});
        if (rc != SQLITE_DONE) return Failed<StoreAccount>("login");
    }
    if (!createAccount) return R::Failure(StoreErrorCode::AccountNotFound, "User not found");
    std::string playerId;
    // OR IGNORE turns a clash of player ids into an insert of zero rows instead of an error.
    // sqlite3_changes then gives 0, playerId stays empty and the next round draws another id, up
    // to eight times.
    for (int attempt = 0; attempt < 8 && playerId.empty(); ++attempt) {
        std::string candidate = NewPlayerId();
        SqliteStatement insert(db,
                               "INSERT OR IGNORE INTO accounts(player_id, custom_id, created_at) VALUES(?1, ?2, ?3)");
        if (insert.Bind(1, candidate).Bind(2, customId).Bind(3, UnixSeconds()).Step() != SQLITE_DONE)
            return Failed<StoreAccount>("creating an account");
        if (sqlite3_changes(db) == 1) playerId = candidate;
    }
    if (playerId.empty()) return Failed<StoreAccount>("choosing a player id");
    {
        // The opening balance is part of the same transaction, so an account is never stored
        // without it.
        SqliteStatement balance(db, "INSERT INTO balances(player_id, currency, amount) VALUES(?1, ?2, ?3)");
        balance.Bind(1, playerId).Bind(2, settings.startingCurrency).Bind(3, settings.startingBalance);
        if (balance.Step() != SQLITE_DONE) return Failed<StoreAccount>("creating an account");
    }
    if (!tx.Commit()) return Failed<StoreAccount>("creating an account");
    return R::Success({playerId, true});
}

StoreResult<int64_t> SqliteBackendStore::AddCurrency(const std::string& playerId, const std::string& currency,
                                               int64_t amount) {
    // The empty key skips the repeat check, so calling this twice adds the amount twice.
    auto changed = ChangeCurrency(playerId, {currency, amount, true, ""});
    if (!changed.Ok()) return StoreResult<int64_t>::Failure(changed.error.code, changed.error.message);
    return StoreResult<int64_t>::Success(changed.value->balance);
}

StoreResult<int64_t> SqliteBackendStore::SubtractCurrency(const std::string& playerId, const std::string& currency,
                                                    int64_t amount) {
    // The amount is passed as a positive number; ChangeCurrency applies the sign. It does not
    // compare the result with zero, so a balance can become negative.
    auto changed = ChangeCurrency(playerId, {currency, amount, false, ""});
    if (!changed.Ok()) return StoreResult<int64_t>::Failure(changed.error.code, changed.error.message);
    return StoreResult<int64_t>::Success(changed.value->balance);
}

// Reads the balance, adds a signed delta and writes the sum, all in one write transaction. With a
// key, the earlier outcome is looked up first and the new one is stored alongside the balance.
StoreResult<CurrencyChangeResult> SqliteBackendStore::ChangeCurrency(const std::string& playerId,
                                                                     const CurrencyChange& change) {
    using R = StoreResult<CurrencyChangeResult>;
    namespace Keyed = SqliteKeyedChanges;
    if (change.amount < 0) return R::Failure(StoreErrorCode::InvalidArgument, "Amount must not be negative");
    if (change.currency.empty()) return R::Failure(StoreErrorCode::InvalidArgument, "Currency code is empty");
    if (!change.key.empty() && !IsIdempotencyKey(change.key))
        return R::Failure(StoreErrorCode::InvalidArgument, kBadIdempotencyKey);
    if (!EnsureOpen()) return Failed<CurrencyChangeResult>("changing a balance");
    Transaction tx(db);
    if (!tx.Began()) return Failed<CurrencyChangeResult>("changing a balance");
    if (auto refused = UnlessAccountExists<CurrencyChangeResult>(playerId, "changing a balance")) return *refused;
    // Negation cannot overflow because negative amounts were refused above: subtracting 30 gives
    // -30, and the largest int64_t has a negative counterpart.
    const int64_t delta = change.add ? change.amount : -change.amount;
    const int64_t now = UnixSeconds();
    // One reading of the clock serves pruning, lookup and storing. With now = 10000 and a lifetime
    // of 3600 the cutoff is 6400.
    const int64_t cutoff = now - settings.idempotencyKeySeconds;
    if (!change.key.empty()) {
        // Pruning is limited to once per interval so that not every keyed change pays for it.
        if (now - lastKeyPrune >= kKeyPruneIntervalSeconds && !Keyed::Prune(db, cutoff))
            return Failed<CurrencyChangeResult>("forgetting old keys");
        int64_t earlier = 0;
        switch (Keyed::Find(db, playerId, change.key, change.currency, delta, cutoff, earlier)) {
        // A repeat gets the balance recorded for the first request, which may differ from the
        // current one. Returning here rolls back a prune made just above; lastKeyPrune is
        // unchanged, so a later change prunes again.
        case Keyed::Lookup::Repeat: return R::Success({earlier, true});
        case Keyed::Lookup::Reused: return R::Failure(StoreErrorCode::KeyReused, kReusedIdempotencyKey);
        case Keyed::Lookup::Failed: return Failed<CurrencyChangeResult>("reading a key");
        case Keyed::Lookup::Fresh: break;
        }
    }
    // A currency the player has no row for counts as 0: adding 50 then writes a first row of 50.
    int64_t balance = 0;
    {
        SqliteStatement read(db, "SELECT amount FROM balances WHERE player_id = ?1 AND currency = ?2");
        int rc = read.Bind(1, playerId).Bind(2, change.currency).Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failed<CurrencyChangeResult>("reading a balance");
        if (rc == SQLITE_ROW) balance = read.Int(0);
    }
    // The builtin reports overflow instead of running into undefined behaviour. Adding 1 to
    // 9223372036854775807 returns here before anything is written.
    if (__builtin_add_overflow(balance, delta, &balance))
        return R::Failure(StoreErrorCode::OutOfRange, "Balance of " + change.currency + " would leave the 64-bit range");
    {
        // Writes the computed total rather than an increment, which is right only because the
        // write lock has been held since the balance was read.
        SqliteStatement write(db,
                              "INSERT INTO balances(player_id, currency, amount) VALUES(?1, ?2, ?3) "
                              "ON CONFLICT(player_id, currency) DO UPDATE SET amount = excluded.amount");
        if (write.Bind(1, playerId).Bind(2, change.currency).Bind(3, balance).Step() != SQLITE_DONE)
            return Failed<CurrencyChangeResult>("changing a balance");
    }
    // The key commits together with the balance. Stored separately, a crash in between could lose
    // the key, and a retry would apply the change again.
    if (!change.key.empty() && !Keyed::Remember(db, playerId, change.key, change.currency, delta, balance, now))
        return Failed<CurrencyChangeResult>("keeping a key");
    if (!tx.Commit()) return Failed<CurrencyChangeResult>("changing a balance");
    // Moved forward only after the commit, because a rollback would have undone the prune as well.
    if (!change.key.empty() && now - lastKeyPrune >= kKeyPruneIntervalSeconds) lastKeyPrune = now;
    return R::Success({balance, false});
}

StoreResult<std::map<std::string, int64_t>> SqliteBackendStore::GetBalances(const std::string& playerId) {
    using Balances = std::map<std::string, int64_t>;
    using R = StoreResult<Balances>;
    if (!EnsureOpen()) return Failed<Balances>("reading balances");
    // Without this check an unknown player would look like one who has no balances.
    if (auto refused = UnlessAccountExists<Balances>(playerId, "reading balances")) return *refused;
    SqliteStatement rows(db, "SELECT currency, amount FROM balances WHERE player_id = ?1 ORDER BY currency");
    rows.Bind(1, playerId);
    Balances balances;
    int rc;
    while ((rc = rows.Step()) == SQLITE_ROW) balances[rows.Text(0)] = rows.Int(1);
    // The loop also ends on an error, so the rows gathered so far are returned only if SQLite
    // reported the end of the result.
    if (rc != SQLITE_DONE) return Failed<Balances>("reading balances");
    return R::Success(std::move(balances));
}

StoreResult<std::optional<std::map<std::string, std::string>>> SqliteBackendStore::GetPlayerData(
    const std::string& playerId) {
    using Data = std::optional<std::map<std::string, std::string>>;
    using R = StoreResult<Data>;
    if (!EnsureOpen()) return Failed<Data>("reading player data");
    if (auto refused = UnlessAccountExists<Data>(playerId, "reading player data")) return *refused;
    SqliteStatement rows(db, "SELECT key, value FROM player_data WHERE player_id = ?1 ORDER BY key");
    rows.Bind(1, playerId);
    std::map<std::string, std::string> data;
    int rc;
    while ((rc = rows.Step()) == SQLITE_ROW) data[rows.Text(0)] = rows.Text(1);
    if (rc != SQLITE_DONE) return Failed<Data>("reading player data");
    // An existing player without data gets a success holding an empty optional, not an empty map;
    // an unknown player was refused above.
    return R::Success(data.empty() ? Data() : Data(std::move(data)));
}

// Merges data into what is stored: given keys are inserted or overwritten and the others stay. One
// failure rolls back the whole set.
StoreResult<int> SqliteBackendStore::UpdatePlayerData(const std::string& playerId,
                                                const std::map<std::string, std::string>& data) {
    using R = StoreResult<int>;
    for (const auto& [key, value] : data)
        if (key.empty()) return R::Failure(StoreErrorCode::InvalidArgument, "Data key is empty");
    if (!EnsureOpen()) return Failed<int>("updating player data");
    Transaction tx(db);
    if (!tx.Began()) return Failed<int>("updating player data");
    if (auto refused = UnlessAccountExists<int>(playerId, "updating player data")) return *refused;
    for (const auto& [key, value] : data) {
        SqliteStatement upsert(db,
                               "INSERT INTO player_data(player_id, key, value) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value");
        if (upsert.Bind(1, playerId).Bind(2, key).Bind(3, value).Step() != SQLITE_DONE)
            return Failed<int>("updating player data");
    }
    // The version rises once per call, not per key: three keys written at version 4 give 5. An
    // empty map writes nothing and returns the current version.
    if (!data.empty()) {
        SqliteStatement bump(db, "UPDATE accounts SET data_version = data_version + 1 WHERE player_id = ?1");
        if (bump.Bind(1, playerId).Step() != SQLITE_DONE) return Failed<int>("updating player data");
    }
    int dataVersion = 0;
    {
        // Read before the commit, while no other connection can write, so the number belongs to
        // this very update.
        SqliteStatement version(db, "SELECT data_version FROM accounts WHERE player_id = ?1");
        if (version.Bind(1, playerId).Step() != SQLITE_ROW) return Failed<int>("updating player data");
        dataVersion = static_cast<int>(version.Int(0));
    }
    if (!tx.Commit()) return Failed<int>("updating player data");
    return R::Success(dataVersion);
}
