#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "BackendStore.h"

struct sqlite3;

// The back-end's accounts (custom id -> player id), virtual-currency balances and
// key/value player data in one SQLite file. Every change is one transaction in a
// WAL journal with synchronous=FULL, so a killed process keeps every committed
// change. A file SQLite reports as not a database or malformed (or one without
// the store's tables) is moved aside (".corrupt-<time>") with an error in the log,
// and a fresh store is created in its place. Any other failure (full disk, access
// rights, I/O) leaves the file where it is and fails the call with its reason.
// Balances are 64-bit; a change that would leave that range is refused.
class SqliteBackendStore : public BackendStore {
public:
    explicit SqliteBackendStore(std::filesystem::path file, BackendStoreSettings settings = {});
    ~SqliteBackendStore() override;
    SqliteBackendStore(const SqliteBackendStore&) = delete;
    SqliteBackendStore& operator=(const SqliteBackendStore&) = delete;

    // False when not even a fresh store could be made; every call then fails.
    bool IsOpen() const override { return db != nullptr; }
    const std::filesystem::path& FilePath() const { return file; }

    // The account bound to customId; created (with the starting balance) when
    // missing and createAccount is set, else an AccountNotFound error.
    StoreResult<StoreAccount> LoginWithCustomId(const std::string& customId, bool createAccount) override;
    // Adds a non-negative amount; returns the new balance. A balance outside the
    // 64-bit range is refused (OutOfRange) and nothing changes.
    StoreResult<int64_t> AddCurrency(const std::string& playerId, const std::string& currency, int64_t amount) override;
    // Subtracts a non-negative amount (the balance may go below zero); returns the new balance.
    StoreResult<int64_t> SubtractCurrency(const std::string& playerId, const std::string& currency, int64_t amount) override;
    // AddCurrency or SubtractCurrency, made once per key (see CurrencyChange).
    StoreResult<CurrencyChangeResult> ChangeCurrency(const std::string& playerId, const CurrencyChange& change) override;
    // Every currency balance the account holds.
    StoreResult<std::map<std::string, int64_t>> GetBalances(const std::string& playerId) override;
    // The account's data; nullopt inside when it holds no key at all.
    StoreResult<std::optional<std::map<std::string, std::string>>> GetPlayerData(const std::string& playerId) override;
    // Inserts or replaces the pairs; returns the account's data version (raised by each change).
    StoreResult<int> UpdatePlayerData(const std::string& playerId, const std::map<std::string, std::string>& data) override;

private:
    enum class OpenOutcome { Opened, Unusable, Failed };
    OpenOutcome TryOpen(std::string& why);
    // Opens again after an open that failed only because the file was locked.
    bool EnsureOpen();
    void Close();
    void MoveAsideAndRecreate(const std::string& why);
    // Nothing when the account exists; else AccountNotFound or the store's failure.
    template <class T>
    std::optional<StoreResult<T>> UnlessAccountExists(const std::string& playerId, const char* what);
    bool Exec(const char* sql);
    template <class T>
    StoreResult<T> Failed(const std::string& what);

    std::filesystem::path file;
    BackendStoreSettings settings;
    sqlite3* db = nullptr;
    bool openWasBusy = false;
    std::string openFailure;  // why the last open failed
    int64_t lastKeyPrune = 0;
};
