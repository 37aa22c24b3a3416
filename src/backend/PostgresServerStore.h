#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServerStore.h"

struct pg_conn;
struct pg_result;

// The store in a PostgreSQL database (libpq). Calls borrow one of a fixed number
// of connections; each change is one statement or one transaction, so several
// server processes can share the database. A broken connection is reopened at
// its next use; while the database cannot be reached calls fail as Unavailable.
// Currency changes are committed in groups: a few committer threads each take
// what is waiting and make it one transaction (the changes in player order, so
// two groups lock rows in the same order); a call returns once its group
// committed. A group in which one change fails is rolled back and its changes
// are made one by one.
class PostgresServerStore : public ServerStore {
public:
    // conninfo: a libpq connection string or postgresql:// address.
    PostgresServerStore(std::string conninfo, BackendStoreSettings settings = {}, int connections = 16);
    ~PostgresServerStore() override;
    PostgresServerStore(const PostgresServerStore&) = delete;
    PostgresServerStore& operator=(const PostgresServerStore&) = delete;

    // True once the schema was set up (the first connection succeeded).
    bool IsOpen() const override { return schemaReady; }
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

    class Connection;

private:
    struct PendingChange {
        std::string playerId;
        CurrencyChange change;
        int64_t delta = 0;
        std::chrono::steady_clock::time_point queued;
        ChangeDone done;
    };
    template <class T>
    StoreResult<T> WithConnection(const std::function<StoreResult<T>(Connection&)>& work);
    StoreResult<StoreAccount> Login(Connection& c, const std::string& customId, bool createAccount);
    // One change inside the caller's transaction (none: its own statement or transaction).
    StoreResult<CurrencyChangeResult> ChangeIn(Connection& c, const PendingChange& p, bool inTransaction);
    StoreResult<CurrencyChangeResult> ChangeOnce(Connection& c, const PendingChange& p);
    // Forgets keys older than a day, at most every few minutes; false with error when that failed.
    bool PruneKeys(Connection& c, StoreError& error);
    void CommitterLoop();
    void CommitGroup(std::vector<PendingChange>& group);
    StoreResult<bool> Pipelined(Connection& c, std::vector<PendingChange>& group,
                                std::vector<StoreResult<CurrencyChangeResult>>& results);
    StoreResult<bool> KeyedPipelined(Connection& c, std::vector<PendingChange>& group,
                                     std::vector<StoreResult<CurrencyChangeResult>>& results);
    static StoreResult<CurrencyChangeResult> Earlier(const PendingChange& p, pg_result* earlier);
    bool SetUpSchema(Connection& c);

    std::string conninfo;
    BackendStoreSettings settings;
    std::string openError;
    std::atomic<bool> schemaReady{false};
    std::atomic<int64_t> lastKeyPrune{0};

    std::mutex poolMutex;
    std::condition_variable connectionFree;
    std::vector<Connection*> pool;  // all of them
    std::vector<Connection*> idle;

    std::mutex changeMutex;
    std::condition_variable changeReady;
    std::deque<PendingChange> changes;
    bool stopping = false;
    std::vector<std::thread> committers;
};
