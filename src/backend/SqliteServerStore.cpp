/*
 * Serves accounts, sessions, balances and player data from one SQLite file, with one write
 * connection and a pool of read connections. Write and WriteThen queue a change; WriterLoop takes
 * what is queued, and CommitBatch runs it in one transaction, so many callers share one commit. A
 * change is answered through finish, after its batch has been committed or has failed. Read
 * borrows an idle connection and runs on the caller's thread. queueMutex guards the queue and
 * stopping, readMutex the idle readers; ExpiryLoop fails changes that stay queued too long.
 */
#include "SqliteServerStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>

#include "SecureRandom.h"
#include "SqliteKeyedChanges.h"
#include "SqliteStatement.h"
#include "StoreConnections.h"
#include "StoreSchema.h"
#include "TextCheck.h"

namespace {
constexpr size_t kMaxBatch = 512;
constexpr const char* kClosing = "Back-end store is closing";
constexpr const char* kNotTakenUp = "Back-end store unavailable: the writer did not take the change within the wait limit";


bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string ErrorText(sqlite3* db) {
    if (!db) return "the store is not open";
    if (sqlite3_errcode(db) == SQLITE_INTERRUPT) return "no answer within the statement timeout";
    return sqlite3_errmsg(db);
}

// The progress handler: a statement past its connection's deadline is interrupted.
int PastDeadline(void* deadline) {
    // A non-zero return makes SQLite stop the running statement with SQLITE_INTERRUPT.
    // Deadline::max() is not reached, so a connection outside StartClock and StopClock is left
    // alone.
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

template <class T>
StoreResult<T> Unavailable(sqlite3* db, const std::string& what) {
    return StoreResult<T>::Failure(StoreErrorCode::Unavailable,
                                   "Back-end store unavailable: " + what + ": " + ErrorText(db));
}

bool AccountExists(sqlite3* db, const std::string& playerId) {
    SqliteStatement find(db, "SELECT 1 FROM accounts WHERE player_id = ?1");
    return find.Bind(1, playerId).Step() == SQLITE_ROW;
}
}  // namespace

// openError gates the steps: once it is set, the later ones are skipped and what was opened is
// closed again. The threads start last, when the connections, caches and deadlines are complete.
SqliteServerStore::SqliteServerStore(std::filesystem::path file, BackendStoreSettings settings, int readerCount)
    : file(std::move(file)), settings(std::move(settings)) {
    // this-> is needed: the parameter of the same name hides the member and has already been moved
    // from.
    if (this->settings.busyTimeoutMs <= 0) this->settings.busyTimeoutMs = 5000;  // another process's lock
    writeDb = OpenSqliteFile(this->file, true, this->settings.busyTimeoutMs, "PRAGMA foreign_keys=ON", openError);
    if (!writeDb) return;
    {
        // quick_check answers with the single row ok for a sound file and with problem
        // descriptions otherwise, so the first row decides. The account and session tables are
        // created only after it passes.
        SqliteStatement check(writeDb, "PRAGMA quick_check");
        if (check.Step() != SQLITE_ROW || check.Text(0) != "ok") openError = "integrity check failed";
    }
    if (openError.empty() && !(Exec(writeDb, kSqliteAccountTables) && Exec(writeDb, kSqliteSessionsTable))) openError = ErrorText(writeDb);
    // Preparing a statement resolves its tables and columns without running it, so a mismatch
    // shows here and not in the middle of a later call.
    if (openError.empty() && !ProbeStoreSchema([this](const char* sql) {
            SqliteStatement probe(writeDb, sql);
            return probe.Prepared();
        }))
        openError = "the file holds tables of another shape";
    for (int i = 0; openError.empty() && i < readerCount; ++i) {
        if (sqlite3* reader = OpenSqliteFile(this->file, false, this->settings.busyTimeoutMs, "PRAGMA foreign_keys=ON", openError)) readers.push_back(reader);
    }
    if (!openError.empty()) {
        for (sqlite3* reader : readers) sqlite3_close_v2(reader);
        readers.clear();
        sqlite3_close_v2(writeDb);
        writeDb = nullptr;
        return;
    }
    idleReaders = readers;
    caches.push_back(std::make_unique<SqliteStatementCache>(writeDb));
    for (sqlite3* reader : readers) caches.push_back(std::make_unique<SqliteStatementCache>(reader));
    if (this->settings.statementTimeoutMs > 0) {
        std::vector<sqlite3*> all = readers;
        all.push_back(writeDb);
        for (sqlite3* db : all) {
            auto deadline = std::make_unique<Deadline>(Deadline::max());
            // The handler runs about every 1000 virtual machine instructions. It keeps the raw
            // pointer, so the deadline lives on the heap, where its address stays the same as the
            // vector grows.
            sqlite3_progress_handler(db, 1000, PastDeadline, deadline.get());
            deadlines.emplace_back(db, std::move(deadline));
        }
    }
    writer = std::thread([this] { WriterLoop(); });
    if (this->settings.poolWaitMs > 0) expiry = std::thread([this] { ExpiryLoop(); });
}

// stopping is set under queueMutex so that a thread between its test and its wait cannot miss it.
// The joins come before the caches and connections go, because the writer still uses them.
SqliteServerStore::~SqliteServerStore() {
    {
        std::lock_guard lock(queueMutex);
        stopping = true;
    }
    queueReady.notify_all();
    expiryWake.notify_all();
    if (expiry.joinable()) expiry.join();
    if (writer.joinable()) writer.join();  // commits whatever is still queued first
    caches.clear();
    for (sqlite3* reader : readers) sqlite3_close_v2(reader);
    if (writeDb) sqlite3_close_v2(writeDb);
}

// Blocks the caller until the change is committed, refused or given up. run leaves its answer in
// result, and finish hands it over when the batch has ended; a failure text replaces even a
// successful result, because the change did not last.
template <class T>
StoreResult<T> SqliteServerStore::Write(std::function<StoreResult<T>(sqlite3*)> work) {
    if (!writeDb) return Unavailable<T>(nullptr, "open");
    auto done = std::make_shared<std::promise<StoreResult<T>>>();
    auto result = std::make_shared<StoreResult<T>>();
    WriteOp op;
    op.run = [work = std::move(work), result](sqlite3* db) {
        *result = work(db);
        return result->Ok();
    };
    op.finish = [done, result](const std::string* failure) {
        if (failure)
            done->set_value(StoreResult<T>::Failure(StoreErrorCode::Unavailable, *failure));
        else
            done->set_value(std::move(*result));
    };
    auto answer = done->get_future();
    const uint64_t id = Enqueue(std::move(op));
    if (id == 0) return StoreResult<T>::Failure(StoreErrorCode::Unavailable, kClosing);
    if (settings.poolWaitMs > 0 &&
        answer.wait_for(std::chrono::milliseconds(settings.poolWaitMs)) == std::future_status::timeout) {
        // Still queued (the writer is stuck on a batch): taken back, unmade. Once
        // taken up, it is answered when its batch ends.
        std::lock_guard lock(queueMutex);
        auto it = std::find_if(queue.begin(), queue.end(), [id](const WriteOp& w) { return w.id == id; });
        if (it != queue.end()) {
            queue.erase(it);
            return StoreResult<T>::Failure(StoreErrorCode::Unavailable, kNotTakenUp);
        }
    }
    // An operation no longer in the queue was taken by WriterLoop or ExpiryLoop, and both answer
    // through finish, so this wait ends.
    return answer.get();
}

// Returns without waiting for the commit. done usually runs on the writer thread, where it must
// not call Write, which would wait for that same thread; a slow done holds up the next batch.
template <class T>
void SqliteServerStore::WriteThen(std::function<StoreResult<T>(sqlite3*)> work, std::function<void(StoreResult<T>)> done) {
    if (!writeDb) return done(Unavailable<T>(nullptr, "open"));
    auto result = std::make_shared<StoreResult<T>>();
    auto answer = std::make_shared<std::function<void(StoreResult<T>)>>(std::move(done));
    WriteOp op;
    op.run = [work = std::move(work), result](sqlite3* db) {
        *result = work(db);
        return result->Ok();
    };
    op.finish = [answer, result](const std::string* failure) {
        (*answer)(failure ? StoreResult<T>::Failure(StoreErrorCode::Unavailable, *failure) : std::move(*result));
    };
    // A refused operation is dropped without a call to finish, so done is answered here, once;
    // answer is shared because op has already been moved away.
    if (Enqueue(std::move(op)) == 0) (*answer)(StoreResult<T>::Failure(StoreErrorCode::Unavailable, kClosing));
}

// Refuses with 0 once stopping is set, since the writer may already have left. The time is taken
// under the same lock as the push, which keeps the queue in time order for ExpiryLoop.
uint64_t SqliteServerStore::Enqueue(WriteOp op) {
    uint64_t id = 0;
    {
        std::lock_guard lock(queueMutex);
        if (stopping) return 0;
        op.id = id = nextOp++;
        op.queued = std::chrono::steady_clock::now();
        queue.push_back(std::move(op));
    }
    queueReady.notify_one();
    return id;
}

// Gives changes from WriteThen their wait limit, since no caller waits on them; one from Write may
// also be taken here.
void SqliteServerStore::ExpiryLoop() {
    const auto limit = std::chrono::milliseconds(settings.poolWaitMs);
    // With a limit of 1000 ms a change fails roughly 1000 to 1250 ms after it was queued. The
    // floor of 1 ms keeps a limit below 4 ms from waiting 0 and spinning.
    const auto every = std::max(limit / 4, std::chrono::milliseconds(1));
    std::vector<WriteOp> expired;
    std::unique_lock lock(queueMutex);
    while (!stopping) {
        expiryWake.wait_for(lock, every);
        // Queued in time order: the expired ones are at the front.
        const auto cutoff = std::chrono::steady_clock::now() - limit;
        while (!queue.empty() && queue.front().queued < cutoff) {
            expired.push_back(std::move(queue.front()));
            queue.pop_front();
        }
        if (expired.empty()) continue;
        // finish can run a caller's code, which may queue another change; with queueMutex held
        // that would deadlock.
        lock.unlock();
        const std::string failure = kNotTakenUp;
        for (auto& op : expired) op.finish(&failure);
        expired.clear();
        lock.lock();
    }
}

template <class T>
StoreResult<T> SqliteServerStore::Read(const std::function<StoreResult<T>(sqlite3*)>& work) {
    if (!writeDb) return Unavailable<T>(nullptr, "open");
    sqlite3* db = nullptr;
    {
        std::unique_lock lock(readMutex);
        auto free = [this] { return !idleReaders.empty(); };
        if (settings.poolWaitMs <= 0) {
            readerFree.wait(lock, free);
        } else if (!readerFree.wait_for(lock, std::chrono::milliseconds(settings.poolWaitMs), free)) {
            return StoreResult<T>::Failure(StoreErrorCode::Unavailable,
                                           "Back-end store unavailable: no free connection within the wait limit");
        }
        db = idleReaders.back();
        idleReaders.pop_back();
    }
    // work runs without readMutex, so reads on different connections overlap. The clock starts
    // after the wait for a reader, which therefore costs the statements no time.
    StartClock(db);
    StoreResult<T> result = work(db);
    StopClock(db);
    {
        std::lock_guard lock(readMutex);
        idleReaders.push_back(db);
    }
    readerFree.notify_one();
    return result;
}

void SqliteServerStore::WriterLoop() {
    std::vector<WriteOp> batch;
    for (;;) {
        {
            std::unique_lock lock(queueMutex);
            queueReady.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) return;  // stopping, and nothing is left
            // Takes what is there without waiting for a full batch: one change commits alone, 600
            // become batches of 512 and 88. Changes that arrive during a commit form the next
            // batch, since the lock is not held then.
            while (!queue.empty() && batch.size() < kMaxBatch) {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            }
        }
        CommitBatch(batch);
        batch.clear();
    }
}

// The time covers the whole work function, so with 2000 ms three statements share those 2000. The
// list does not change after the constructor, so it is read without a lock.
void SqliteServerStore::StartClock(sqlite3* db) {
    for (auto& [owner, deadline] : deadlines)
        if (owner == db) *deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.statementTimeoutMs);
}

// Clearing the deadline keeps the savepoint statements and the COMMIT that follow from being
// interrupted.
void SqliteServerStore::StopClock(sqlite3* db) {
    for (auto& [owner, deadline] : deadlines)
        if (owner == db) *deadline = Deadline::max();
}

// Puts a savepoint around each change. If the second of three is refused, it alone is undone, the
// first and third are committed, and its caller gets the refusal; if the COMMIT fails, all three
// get the failure.
void SqliteServerStore::CommitBatch(std::vector<WriteOp>& batch) {
    // IMMEDIATE takes the write lock now, so a lock held by another connection fails the batch
    // before a change has run.
    if (!Exec(writeDb, "BEGIN IMMEDIATE")) {
        std::string failure = "Back-end store unavailable: " + ErrorText(writeDb);
        for (auto& op : batch) op.finish(&failure);
        return;
    }
    size_t ran = 0;
    for (auto& op : batch) {
        if (sqlite3_get_autocommit(writeDb)) break;  // an error ended the transaction: run nothing more in it
        ++ran;
        SqliteStatement(writeDb, "SAVEPOINT change").Step();
        StartClock(writeDb);
        bool ok = op.run(writeDb);
        StopClock(writeDb);
        // ROLLBACK TO undoes the change but keeps the savepoint, so RELEASE follows in both cases.
        if (!ok) SqliteStatement(writeDb, "ROLLBACK TO change").Step();
        SqliteStatement(writeDb, "RELEASE change").Step();
    }
    // If the last change ended the transaction, ran equals the batch size, but COMMIT then fails
    // for want of a transaction and leads here as well. The error text is read before ROLLBACK can
    // replace it.
    if (ran < batch.size() || !Exec(writeDb, "COMMIT")) {
        std::string failure = "Back-end store unavailable: " + ErrorText(writeDb);
        Exec(writeDb, "ROLLBACK");
        for (auto& op : batch) op.finish(&failure);
        return;
    }
    for (auto& op : batch) op.finish(nullptr);
}

// Runs on the writer thread inside a transaction, so no other login can add the same custom id
// between the lookup and the insert.
StoreResult<StoreAccount> SqliteServerStore::Login(sqlite3* db, const std::string& customId, bool createAccount) {
    using R = StoreResult<StoreAccount>;
    {
        SqliteStatement find(db, "SELECT player_id FROM accounts WHERE custom_id = ?1");
        int rc = find.Bind(1, customId).Step();
        if (rc == SQLITE_ROW) return R::Success({find.Text(0), false});
        if (rc != SQLITE_DONE) return Unavailable<StoreAccount>(db, "login");
    }
    if (!createAccount) return R::Failure(StoreErrorCode::AccountNotFound, "User not found");
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string candidate = SecureRandomHex(8);
        for (char& c : candidate) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        SqliteStatement insert(db,
                               "INSERT OR IGNORE INTO accounts(player_id, custom_id, created_at) VALUES(?1, ?2, ?3)");
        if (insert.Bind(1, candidate).Bind(2, customId).Bind(3, UnixSecondsNow()).Step() != SQLITE_DONE)
            return Unavailable<StoreAccount>(db, "creating an account");
        // A player id already in use is ignored with no row changed; the next attempt draws
        // another, up to eight in all.
        if (sqlite3_changes(db) != 1) continue;
        // Both inserts belong to one change, so an account is not left without its starting
        // balance.
        SqliteStatement balance(db, "INSERT INTO balances(player_id, currency, amount) VALUES(?1, ?2, ?3)");
        balance.Bind(1, candidate).Bind(2, settings.startingCurrency).Bind(3, settings.startingBalance);
        if (balance.Step() != SQLITE_DONE) return Unavailable<StoreAccount>(db, "creating an account");
        return R::Success({candidate, true});
    }
    return Unavailable<StoreAccount>(db, "choosing a player id");
}

StoreResult<StoreAccount> SqliteServerStore::LoginWithCustomId(const std::string& customId, bool createAccount) {
    if (customId.empty()) return StoreResult<StoreAccount>::Failure(StoreErrorCode::InvalidArgument, "Custom id is empty");
    if (!IsStorableText(customId))
        return StoreResult<StoreAccount>::Failure(StoreErrorCode::InvalidArgument, "Custom id is not UTF-8 text without NUL");
    return Write<StoreAccount>([=, this](sqlite3* db) { return Login(db, customId, createAccount); });
}

StoreResult<StoreAccount> SqliteServerStore::OpenSession(const std::string& customId, bool createAccount,
                                                         const std::string& ticketHash, int64_t expiresAt) {
    using R = StoreResult<StoreAccount>;
    if (customId.empty()) return R::Failure(StoreErrorCode::InvalidArgument, "Custom id is empty");
    if (!IsStorableText(customId))
        return R::Failure(StoreErrorCode::InvalidArgument, "Custom id is not UTF-8 text without NUL");
    if (ticketHash.empty()) return R::Failure(StoreErrorCode::InvalidArgument, "Ticket hash is empty");
    // Login and session are one change: if the session cannot be stored, an account just created
    // for it is undone too.
    return Write<StoreAccount>([=, this](sqlite3* db) {
        R login = Login(db, customId, createAccount);
        if (!login.Ok()) return login;
        SqliteStatement prune(db, "DELETE FROM sessions WHERE player_id = ?1 AND expires_at <= ?2");
        if (prune.Bind(1, login.value->playerId).Bind(2, UnixSecondsNow()).Step() != SQLITE_DONE)
            return Unavailable<StoreAccount>(db, "opening a session");
        SqliteStatement insert(db, "INSERT INTO sessions(ticket_hash, player_id, expires_at) VALUES(?1, ?2, ?3)");
        if (insert.Bind(1, ticketHash).Bind(2, login.value->playerId).Bind(3, expiresAt).Step() != SQLITE_DONE)
            return Unavailable<StoreAccount>(db, "opening a session");
        return login;
    });
}

// An unknown ticket is a success with nullopt inside. An expired row is still returned, with its
// expires_at, until OpenSession deletes it, so the caller has to judge the time.
StoreResult<std::optional<StoreSession>> SqliteServerStore::FindSession(const std::string& ticketHash) {
    using S = std::optional<StoreSession>;
    return Read<S>([&](sqlite3* db) {
        SqliteStatement find(db, "SELECT player_id, expires_at FROM sessions WHERE ticket_hash = ?1");
        int rc = find.Bind(1, ticketHash).Step();
        if (rc == SQLITE_ROW) return StoreResult<S>::Success(StoreSession{find.Text(0), find.Int(1)});
        if (rc == SQLITE_DONE) return StoreResult<S>::Success(std::nullopt);
        return Unavailable<S>(db, "reading a session");
    });
}

StoreResult<CurrencyChangeResult> SqliteServerStore::ChangeCurrency(const std::string& playerId,
                                                                    const CurrencyChange& change) {
    using R = StoreResult<CurrencyChangeResult>;
    if (auto invalid = ValidateCurrencyChange(playerId, change)) return R::Failure(invalid->code, invalid->message);
    return Write<CurrencyChangeResult>([=, this](sqlite3* db) { return Change(db, playerId, change); });
}

void SqliteServerStore::ChangeCurrencyThen(const std::string& playerId, const CurrencyChange& change, ChangeDone done) {
    using R = StoreResult<CurrencyChangeResult>;
    if (auto invalid = ValidateCurrencyChange(playerId, change)) return done(R::Failure(invalid->code, invalid->message));
    // playerId and change are captured by copy, because work can run after this call has returned.
    WriteThen<CurrencyChangeResult>([=, this](sqlite3* db) { return Change(db, playerId, change); }, std::move(done));
}

// Settles the key before it touches the balance. The new balance and the remembered key are
// written in one savepoint, so a retry cannot find one without the other.
StoreResult<CurrencyChangeResult> SqliteServerStore::Change(sqlite3* db, const std::string& playerId,
                                                            const CurrencyChange& change) {
    using R = StoreResult<CurrencyChangeResult>;
    namespace Keyed = SqliteKeyedChanges;
    const int64_t delta = change.add ? change.amount : -change.amount;
    if (!AccountExists(db, playerId)) return R::Failure(StoreErrorCode::AccountNotFound, "User not found");
    const int64_t now = UnixSecondsNow();
    // With now 100000 and keys kept for 86400 seconds the cutoff is 13600: a key from 13601 still
    // counts, one from 13600 is forgotten.
    const int64_t cutoff = now - settings.idempotencyKeySeconds;
    if (!change.key.empty()) {
        // Find ignores older rows anyway, so pruning can be spread out. Change runs on the writer
        // thread, so lastKeyPrune needs no lock.
        if (now - lastKeyPrune >= kKeyPruneIntervalSeconds) {
            if (!Keyed::Prune(db, cutoff)) return Unavailable<CurrencyChangeResult>(db, "forgetting old keys");
            lastKeyPrune = now;
        }
        int64_t earlier = 0;
        switch (Keyed::Find(db, playerId, change.key, change.currency, delta, cutoff, earlier)) {
        // Answers with the balance the first change left, not the current one: add 50 to 100 under
        // a key, spend 120, and a repeat still says 150.
        case Keyed::Lookup::Repeat: return R::Success({earlier, true});
        case Keyed::Lookup::Reused: return R::Failure(StoreErrorCode::KeyReused, kReusedIdempotencyKey);
        case Keyed::Lookup::Failed: return Unavailable<CurrencyChangeResult>(db, "reading a key");
        case Keyed::Lookup::Fresh: break;
        }
    }
    int64_t balance = 0;
    {
        SqliteStatement read(db, "SELECT amount FROM balances WHERE player_id = ?1 AND currency = ?2");
        int rc = read.Bind(1, playerId).Bind(2, change.currency).Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Unavailable<CurrencyChangeResult>(db, "reading a balance");
        if (rc == SQLITE_ROW) balance = read.Int(0);
    }
    int64_t next = 0;
    // Tests the sum without a signed overflow: 9223372036854775800 plus 10 is past the largest
    // value, 9223372036854775807, and is refused before the balance is written.
    if (__builtin_add_overflow(balance, delta, &next))
        return R::Failure(StoreErrorCode::OutOfRange,
                          "Balance of " + change.currency + " would leave the 64-bit range");
    SqliteStatement write(db,
                          "INSERT INTO balances(player_id, currency, amount) VALUES(?1, ?2, ?3) "
                          "ON CONFLICT(player_id, currency) DO UPDATE SET amount = excluded.amount");
    if (write.Bind(1, playerId).Bind(2, change.currency).Bind(3, next).Step() != SQLITE_DONE)
        return Unavailable<CurrencyChangeResult>(db, "changing a balance");
    // A failure here makes CommitBatch undo the balance written above.
    if (!change.key.empty() && !Keyed::Remember(db, playerId, change.key, change.currency, delta, next, now))
        return Unavailable<CurrencyChangeResult>(db, "keeping a key");
    return R::Success({next, false});
}

StoreResult<std::map<std::string, int64_t>> SqliteServerStore::GetBalances(const std::string& playerId) {
    using M = std::map<std::string, int64_t>;
    return Read<M>([&](sqlite3* db) {
        // Separates an unknown player from one without balances, who gets an empty map.
        if (!AccountExists(db, playerId)) return StoreResult<M>::Failure(StoreErrorCode::AccountNotFound, "User not found");
        SqliteStatement rows(db, "SELECT currency, amount FROM balances WHERE player_id = ?1 ORDER BY currency");
        rows.Bind(1, playerId);
        M balances;
        int rc;
        while ((rc = rows.Step()) == SQLITE_ROW) balances[rows.Text(0)] = rows.Int(1);
        if (rc != SQLITE_DONE) return Unavailable<M>(db, "reading balances");
        return StoreResult<M>::Success(std::move(balances));
    });
}

StoreResult<std::optional<std::map<std::string, std::string>>> SqliteServerStore::GetPlayerData(
    const std::string& playerId) {
    using D = std::optional<std::map<std::string, std::string>>;
    return Read<D>([&](sqlite3* db) {
        if (!AccountExists(db, playerId)) return StoreResult<D>::Failure(StoreErrorCode::AccountNotFound, "User not found");
        SqliteStatement rows(db, "SELECT key, value FROM player_data WHERE player_id = ?1 ORDER BY key");
        rows.Bind(1, playerId);
        std::map<std::string, std::string> data;
        int rc;
        while ((rc = rows.Step()) == SQLITE_ROW) data[rows.Text(0)] = rows.Text(1);
        if (rc != SQLITE_DONE) return Unavailable<D>(db, "reading player data");
        return StoreResult<D>::Success(data.empty() ? D() : D(std::move(data)));
    });
}

// Checks the whole map before queueing it. The pairs are one change, so a failure on the third
// undoes the first two; stored keys that data does not name keep their values.
StoreResult<int> SqliteServerStore::UpdatePlayerData(const std::string& playerId,
                                                     const std::map<std::string, std::string>& data) {
    using R = StoreResult<int>;
    for (const auto& [key, value] : data)
        if (key.empty()) return R::Failure(StoreErrorCode::InvalidArgument, "Data key is empty");
    for (const auto& [key, value] : data)
        if (!IsStorableText(key) || !IsStorableText(value))
            return R::Failure(StoreErrorCode::InvalidArgument, "Data keys and values must be UTF-8 text without NUL");
    return Write<int>([=](sqlite3* db) {
        if (!AccountExists(db, playerId)) return R::Failure(StoreErrorCode::AccountNotFound, "User not found");
        for (const auto& [key, value] : data) {
            SqliteStatement upsert(db,
                                   "INSERT INTO player_data(player_id, key, value) VALUES(?1, ?2, ?3) "
                                   "ON CONFLICT(player_id, key) DO UPDATE SET value = excluded.value");
            if (upsert.Bind(1, playerId).Bind(2, key).Bind(3, value).Step() != SQLITE_DONE)
                return Unavailable<int>(db, "updating player data");
        }
        // The version goes up once per call, not per pair: three pairs take version 4 to 5. An
        // empty map changes nothing and gets the current version.
        if (!data.empty()) {
            SqliteStatement bump(db, "UPDATE accounts SET data_version = data_version + 1 WHERE player_id = ?1");
            if (bump.Bind(1, playerId).Step() != SQLITE_DONE) return Unavailable<int>(db, "updating player data");
        }
        SqliteStatement version(db, "SELECT data_version FROM accounts WHERE player_id = ?1");
        if (version.Bind(1, playerId).Step() != SQLITE_ROW) return Unavailable<int>(db, "updating player data");
        return R::Success(static_cast<int>(version.Int(0)));
    });
}
