#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// What a store operation can fail with.
// Busy: another connection holds the write lock; the same call may succeed later.
// KeyReused: an idempotency key already made a different change.
enum class StoreErrorCode { None, InvalidArgument, AccountNotFound, OutOfRange, Unavailable, Busy, KeyReused };

struct StoreError {
    StoreErrorCode code = StoreErrorCode::None;
    std::string message;
};

// A value, or the error that prevented it.
template <class T>
struct StoreResult {
    std::optional<T> value;
    StoreError error;

    bool Ok() const { return value.has_value(); }
    static StoreResult Success(T v) { return StoreResult{std::move(v), {}}; }
    static StoreResult Failure(StoreErrorCode code, std::string message) {
        return StoreResult{std::nullopt, {code, std::move(message)}};
    }
};

// How new accounts start (one currency with a starting balance), and how long a
// call may wait for another connection's write lock before it answers Busy.
// How long an idempotency key is remembered (a day unless a test says otherwise).
// A database server's store also bounds one statement (statementTimeoutMs) and the
// wait for a free connection (poolWaitMs); past either a call answers Unavailable.
// 0: no bound.
struct BackendStoreSettings {
    std::string startingCurrency = "GD";
    int64_t startingBalance = 0;
    int busyTimeoutMs = 0;
    int64_t idempotencyKeySeconds = int64_t{24} * 3600;
    int statementTimeoutMs = 0;
    int poolWaitMs = 0;
};

// A change of one currency by a non-negative amount. With a key, the change is
// made at most once per player and key while the key is remembered: a repeat
// changes nothing and answers the first change's balance again; the same key
// with another currency, amount or direction is refused (KeyReused).
struct CurrencyChange {
    std::string currency;
    int64_t amount = 0;
    bool add = true;
    std::string key;  // empty: no key
};

// The balance right after the change, and whether this answer repeats an earlier one.
struct CurrencyChangeResult {
    int64_t balance = 0;
    bool replayed = false;
};

inline constexpr const char* kBadIdempotencyKey = "An idempotency key has 1 to 128 visible ASCII characters";
inline constexpr const char* kReusedIdempotencyKey =
    "This idempotency key was already used for a different change; use a new key for each change";

// An idempotency key: 1 to 128 visible ASCII characters.
inline bool IsIdempotencyKey(const std::string& key) {
    if (key.empty() || key.size() > 128) return false;
    for (char c : key)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

// A logged-in account: its player id and whether this login created it.
struct StoreAccount {
    std::string playerId;
    bool newlyCreated = false;
};
