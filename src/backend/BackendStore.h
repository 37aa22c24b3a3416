#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "BackendStoreTypes.h"

struct sqlite3;

// The back-end's accounts (custom id -> player id), virtual-currency balances and
// key/value player data in one SQLite file. Every change is one transaction in a
// WAL journal with synchronous=FULL, so a killed process keeps every committed
// change. A corrupt or unreadable file is moved aside (".corrupt-<time>") with an
// error in the log, and a fresh store is created in its place.
class BackendStore {
public:
    explicit BackendStore(std::filesystem::path file, BackendStoreSettings settings = {});
    ~BackendStore();
    BackendStore(const BackendStore&) = delete;
    BackendStore& operator=(const BackendStore&) = delete;

    // False when not even a fresh store could be made; every call then fails.
    bool IsOpen() const { return db != nullptr; }
    const std::filesystem::path& FilePath() const { return file; }

    // The account bound to customId; created (with the starting balance) when
    // missing and createAccount is set, else an AccountNotFound error.
    StoreResult<StoreAccount> LoginWithCustomId(const std::string& customId, bool createAccount);
    // Adds a non-negative amount; returns the new balance. A balance outside the
    // 32-bit range is refused and nothing changes.
    StoreResult<int> AddCurrency(const std::string& playerId, const std::string& currency, int amount);
    // Subtracts a non-negative amount (the balance may go below zero); returns the new balance.
    StoreResult<int> SubtractCurrency(const std::string& playerId, const std::string& currency, int amount);
    // Every currency balance the account holds.
    StoreResult<std::map<std::string, int>> GetBalances(const std::string& playerId);
    // The account's data; nullopt inside when it holds no key at all.
    StoreResult<std::optional<std::map<std::string, std::string>>> GetPlayerData(const std::string& playerId);
    // Inserts or replaces the pairs; returns the account's data version (raised by each change).
    StoreResult<int> UpdatePlayerData(const std::string& playerId, const std::map<std::string, std::string>& data);

private:
    enum class OpenOutcome { Opened, Unusable, Failed };
    OpenOutcome TryOpen(std::string& why);
    void Close();
    void MoveAsideAndRecreate(const std::string& why);
    StoreResult<int> ChangeCurrency(const std::string& playerId, const std::string& currency, int64_t delta);
    bool AccountExists(const std::string& playerId);
    bool Exec(const char* sql);
    template <class T>
    StoreResult<T> Failed(const std::string& what);

    std::filesystem::path file;
    BackendStoreSettings settings;
    sqlite3* db = nullptr;
};
