#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BackendStore.h"
#include "TextCheck.h"

// A session: the player a ticket (kept as its hash) belongs to, until it expires.
struct StoreSession {
    std::string playerId;
    int64_t expiresAt = 0;  // Unix seconds
};

// The store behind callbreak-server: the back-end store plus sessions, safe to
// use from many threads at once (and, for PostgreSQL, from many processes).
// Every change is durable when its call returns successfully; a failed call
// changed nothing.
class ServerStore : public BackendStore {
public:
    // ChangeCurrency without a key, answering the balance it left.
    StoreResult<int64_t> AddCurrency(const std::string& playerId, const std::string& currency, int64_t amount) final {
        return Balance(ChangeCurrency(playerId, {currency, amount, true, ""}));
    }
    StoreResult<int64_t> SubtractCurrency(const std::string& playerId, const std::string& currency,
                                          int64_t amount) final {
        return Balance(ChangeCurrency(playerId, {currency, amount, false, ""}));
    }
    using ChangeDone = std::function<void(StoreResult<CurrencyChangeResult>)>;
    // ChangeCurrency without waiting for it: done gets what ChangeCurrency would
    // return, once the change committed or failed, on the store's own thread (on the
    // caller's at once for a change refused before any store work). done must not wait.
    virtual void ChangeCurrencyThen(const std::string& playerId, const CurrencyChange& change, ChangeDone done) = 0;
    // LoginWithCustomId and, in the same transaction, a session under ticketHash.
    virtual StoreResult<StoreAccount> OpenSession(const std::string& customId, bool createAccount,
                                                  const std::string& ticketHash, int64_t expiresAt) = 0;
    // The session under ticketHash, expired or not; nullopt when there is none.
    virtual StoreResult<std::optional<StoreSession>> FindSession(const std::string& ticketHash) = 0;

protected:
    // Why a change cannot be made as asked (InvalidArgument), before any store work; nullopt when it can.
    static std::optional<StoreError> ValidateCurrencyChange(const std::string& playerId, const CurrencyChange& change) {
        auto invalid = [](std::string message) { return StoreError{StoreErrorCode::InvalidArgument, std::move(message)}; };
        if (change.amount < 0) return invalid("Amount must not be negative");
        if (change.currency.empty()) return invalid("Currency code is empty");
        if (!IsStorableText(change.currency) || !IsStorableText(playerId))
            return invalid("Currency code and player id must be UTF-8 text without NUL");
        if (!change.key.empty() && !IsIdempotencyKey(change.key)) return invalid(kBadIdempotencyKey);
        return std::nullopt;
    }

private:
    static StoreResult<int64_t> Balance(const StoreResult<CurrencyChangeResult>& changed) {
        if (!changed.Ok()) return StoreResult<int64_t>::Failure(changed.error.code, changed.error.message);
        return StoreResult<int64_t>::Success(changed.value->balance);
    }
};
