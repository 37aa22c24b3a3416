#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ServerStore.h"

struct pg_conn;

// The store in a PostgreSQL database (libpq). Calls borrow one of a fixed number
// of connections; each change is one statement or one transaction, so several
// server processes can share the database. A broken connection is reopened at
// its next use; while the database cannot be reached calls fail as Unavailable.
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
    StoreResult<int64_t> AddCurrency(const std::string& playerId, const std::string& currency,
                                     int64_t amount) override;
    StoreResult<int64_t> SubtractCurrency(const std::string& playerId, const std::string& currency,
                                          int64_t amount) override;
    StoreResult<CurrencyChangeResult> ChangeCurrency(const std::string& playerId, const CurrencyChange& change) override;
    StoreResult<std::map<std::string, int64_t>> GetBalances(const std::string& playerId) override;
    StoreResult<std::optional<std::map<std::string, std::string>>> GetPlayerData(
        const std::string& playerId) override;
    StoreResult<int> UpdatePlayerData(const std::string& playerId,
                                      const std::map<std::string, std::string>& data) override;

    class Connection;

private:
    template <class T>
    StoreResult<T> WithConnection(const std::function<StoreResult<T>(Connection&)>& work);
    StoreResult<StoreAccount> Login(Connection& c, const std::string& customId, bool createAccount);
    StoreResult<CurrencyChangeResult> ChangeOnce(Connection& c, const std::string& playerId,
                                                 const CurrencyChange& change, int64_t delta);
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
};
