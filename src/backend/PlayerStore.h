#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "BackendStoreTypes.h"

// A session: the player a ticket (kept as its hash) belongs to, until it expires.
struct StoreSession {
    std::string playerId;
    int64_t expiresAt = 0;  // Unix seconds
};

// The back-end's accounts, currency balances, player data and sessions, safe to
// use from many threads at once. Every change is durable when its call returns
// successfully; a failed call changed nothing.
class PlayerStore {
public:
    virtual ~PlayerStore() = default;

    // False when the store could not be opened; every call then fails as Unavailable.
    virtual bool IsOpen() const = 0;
    // The account bound to customId; created (with the starting balance) when
    // missing and createAccount is set, else AccountNotFound.
    virtual StoreResult<StoreAccount> LoginWithCustomId(const std::string& customId, bool createAccount) = 0;
    // LoginWithCustomId and, in the same transaction, a session under ticketHash.
    virtual StoreResult<StoreAccount> OpenSession(const std::string& customId, bool createAccount,
                                                  const std::string& ticketHash, int64_t expiresAt) = 0;
    // The session under ticketHash, expired or not; nullopt when there is none.
    virtual StoreResult<std::optional<StoreSession>> FindSession(const std::string& ticketHash) = 0;
    // Adds a non-negative amount; returns the new balance. A balance outside the
    // 64-bit range is refused (OutOfRange) and nothing changes.
    virtual StoreResult<int64_t> AddCurrency(const std::string& playerId, const std::string& currency,
                                             int64_t amount) = 0;
    // Subtracts a non-negative amount (the balance may go below zero).
    virtual StoreResult<int64_t> SubtractCurrency(const std::string& playerId, const std::string& currency,
                                                  int64_t amount) = 0;
    virtual StoreResult<std::map<std::string, int64_t>> GetBalances(const std::string& playerId) = 0;
    // The account's data; nullopt inside when it holds no key at all.
    virtual StoreResult<std::optional<std::map<std::string, std::string>>> GetPlayerData(
        const std::string& playerId) = 0;
    // Inserts or replaces the pairs; returns the account's data version.
    virtual StoreResult<int> UpdatePlayerData(const std::string& playerId,
                                              const std::map<std::string, std::string>& data) = 0;
};

// How a store starts new accounts, and the name of its kind for logs and metrics.
struct PlayerStoreSettings {
    std::string startingCurrency = "GD";
    int64_t startingBalance = 0;
};
