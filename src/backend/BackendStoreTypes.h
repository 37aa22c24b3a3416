#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// What a store operation can fail with.
// Busy: another connection holds the write lock; the same call may succeed later.
enum class StoreErrorCode { None, InvalidArgument, AccountNotFound, OutOfRange, Unavailable, Busy };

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
struct BackendStoreSettings {
    std::string startingCurrency = "GD";
    int64_t startingBalance = 0;
    int busyTimeoutMs = 0;
};

// A logged-in account: its player id and whether this login created it.
struct StoreAccount {
    std::string playerId;
    bool newlyCreated = false;
};
