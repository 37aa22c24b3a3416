#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "BackendStoreTypes.h"

// The back-end's accounts (custom id -> player id), virtual-currency balances and
// key/value player data. SqliteBackendStore is the app's embedded store; the
// server's stores (ServerStore) add sessions. Balances are 64-bit.
class BackendStore {
public:
    virtual ~BackendStore() = default;

    // False when the store could not be opened; every call then fails.
    virtual bool IsOpen() const = 0;
    // The account bound to customId; created (with the starting balance) when
    // missing and createAccount is set, else an AccountNotFound error.
    virtual StoreResult<StoreAccount> LoginWithCustomId(const std::string& customId, bool createAccount) = 0;
    // Adds a non-negative amount; returns the new balance. A balance outside the
    // 64-bit range is refused (OutOfRange) and nothing changes.
    virtual StoreResult<int64_t> AddCurrency(const std::string& playerId, const std::string& currency,
                                             int64_t amount) = 0;
    // Subtracts a non-negative amount (the balance may go below zero); returns the new balance.
    virtual StoreResult<int64_t> SubtractCurrency(const std::string& playerId, const std::string& currency,
                                                  int64_t amount) = 0;
    // AddCurrency or SubtractCurrency, made once per key (see CurrencyChange).
    virtual StoreResult<CurrencyChangeResult> ChangeCurrency(const std::string& playerId,
                                                             const CurrencyChange& change) = 0;
    // Every currency balance the account holds.
    virtual StoreResult<std::map<std::string, int64_t>> GetBalances(const std::string& playerId) = 0;
    // The account's data; nullopt inside when it holds no key at all.
    virtual StoreResult<std::optional<std::map<std::string, std::string>>> GetPlayerData(
        const std::string& playerId) = 0;
    // Inserts or replaces the pairs; returns the account's data version (raised by each change).
    virtual StoreResult<int> UpdatePlayerData(const std::string& playerId,
                                              const std::map<std::string, std::string>& data) = 0;
};
