#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ServerStore.h"

struct sqlite3;
class SqliteStatementCache;

// The store in one SQLite file (WAL journal, synchronous=FULL). Writes go to one
// writer thread, which commits whatever is waiting as one transaction (each
// change inside its own savepoint), so concurrent callers share an fsync; a call
// returns only after its transaction committed. Reads use a small pool of
// connections and run in parallel with the writer. With a statement timeout, a
// statement running (or waiting for another process's lock) past it fails as
// Unavailable; with a wait limit, a call that found no free reader, or whose
// change the writer did not take up, within it fails as Unavailable unmade.
class SqliteServerStore : public ServerStore {
public:
    explicit SqliteServerStore(std::filesystem::path file, BackendStoreSettings settings = {}, int readers = 4);
    ~SqliteServerStore() override;
    SqliteServerStore(const SqliteServerStore&) = delete;
    SqliteServerStore& operator=(const SqliteServerStore&) = delete;

    bool IsOpen() const override { return writeDb != nullptr; }
    // Why the store could not be opened; empty when it is open.
    const std::string& OpenError() const { return openError; }

    StoreResult<StoreAccount> LoginWithCustomId(const std::string& customId, bool createAccount) override;
    StoreResult<StoreAccount> OpenSession(const std::string& customId, bool createAccount,
                                          const std::string& ticketHash, int64_t expiresAt) override;
    StoreResult<std::optional<StoreSession>> FindSession(const std::string& ticketHash) override;
    StoreResult<CurrencyChangeResult> ChangeCurrency(const std::string& playerId, const CurrencyChange& change) override;
    void ChangeCurrencyThen(const std::string& playerId, const CurrencyChange& change, ChangeDone done) override;
    StoreResult<std::map<std::string, int64_t>> GetBalances(const std::string& playerId) override;
    StoreResult<std::optional<std::map<std::string, std::string>>> GetPlayerData(
        const std::string& playerId) override;
    StoreResult<int> UpdatePlayerData(const std::string& playerId,
                                      const std::map<std::string, std::string>& data) override;

private:
    struct WriteOp {
        std::function<bool(sqlite3*)> run;                    // false: roll back its savepoint
        std::function<void(const std::string* failure)> finish;  // failure: the batch did not commit
        uint64_t id = 0;
        std::chrono::steady_clock::time_point queued;
    };
    using Deadline = std::chrono::steady_clock::time_point;

    template <class T>
    StoreResult<T> Write(std::function<StoreResult<T>(sqlite3*)> work);
    // Write without waiting: done gets the result once the batch ended (or at once
    // when the store is closed), on the writer's thread.
    template <class T>
    void WriteThen(std::function<StoreResult<T>(sqlite3*)> work, std::function<void(StoreResult<T>)> done);
    // The op queued for the writer; its id, or 0 when the store is closing.
    uint64_t Enqueue(WriteOp op);
    // With a wait limit: answers the changes the writer did not take up within it, unmade.
    void ExpiryLoop();
    // The work of a currency change, run by the writer.
    StoreResult<CurrencyChangeResult> Change(sqlite3* db, const std::string& playerId, const CurrencyChange& change);
    template <class T>
    StoreResult<T> Read(const std::function<StoreResult<T>(sqlite3*)>& work);
    void WriterLoop();
    // Statements on db (the writer or a reader) fail past the statement timeout from now on.
    void StartClock(sqlite3* db);
    void StopClock(sqlite3* db);
    void CommitBatch(std::vector<WriteOp>& batch);
    StoreResult<StoreAccount> Login(sqlite3* db, const std::string& customId, bool createAccount);

    std::filesystem::path file;
    BackendStoreSettings settings;
    std::string openError;
    sqlite3* writeDb = nullptr;

    std::mutex queueMutex;
    std::condition_variable queueReady;
    std::deque<WriteOp> queue;
    uint64_t nextOp = 1;
    bool stopping = false;
    std::thread writer;
    std::condition_variable expiryWake;  // the expiry thread's sleep, cut short when the store closes
    std::thread expiry;

    std::mutex readMutex;
    std::condition_variable readerFree;
    std::vector<sqlite3*> readers;      // all of them
    std::vector<sqlite3*> idleReaders;  // those not in use
    std::vector<std::unique_ptr<SqliteStatementCache>> caches;  // one per connection
    std::vector<std::pair<sqlite3*, std::unique_ptr<Deadline>>> deadlines;  // one per connection, for the progress handler

    int64_t lastKeyPrune = 0;  // the writer thread only
};
