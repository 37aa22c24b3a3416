/*
 * Answers back-end requests from a store inside the process. Requests other than login first check
 * the session, then all hand an attempt to RunRetryingWhileBusy, which runs it at once and again
 * at later main-thread drains while the store is busy. An attempt posts its result or error and
 * returns true to end the retries. Login updates the session in its posted task, just before the
 * caller's callback. The attempts capture copies of the store and session pointers, not this, so a
 * pending one never reaches back into the client object.
 */
#include "EmbeddedBackendClient.h"

#include "backend/SqliteBackendStore.h"

#include <climits>

#include "BackendAnswers.h"
#include "platform/Config.h"
#include "platform/DataDir.h"

namespace {
// Balances pass through here on their way into the interface's int fields: 3,000,000,000 is
// reported as INT_MAX and does not wrap to a negative number.
int Saturated(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

using Clock = std::chrono::steady_clock;

// One try now; while the store answers busy, one more at each later drain.
void TryUntil(Clock::time_point deadline, std::function<bool(bool)> attempt) {
    // The clock is read before the attempt, so one that starts in time but ends late is still
    // followed by a run with lastTry set. That final run lets the attempt report the busy store as
    // an error, and the request does not end without an answer.
    bool lastTry = Clock::now() >= deadline;
    if (attempt(lastTry) || lastTry) return;
    // Posting the next try, where a loop would block, lets the main thread do other work in
    // between. The deadline travels unchanged, so all tries share one window.
    MainThread::Post([deadline, attempt = std::move(attempt)]() mutable { TryUntil(deadline, std::move(attempt)); });
}
}  // namespace

EmbeddedBackendClient::EmbeddedBackendClient(const std::filesystem::path& storeFile, int64_t startingBalance)
    : store(std::make_shared<SqliteBackendStore>(storeFile, BackendStoreSettings{"GD", startingBalance})) {}

EmbeddedBackendClient::EmbeddedBackendClient(std::shared_ptr<BackendStore> store) : store(std::move(store)) {}

std::shared_ptr<EmbeddedBackendClient> EmbeddedBackendClient::InDataFolder() {
    return std::make_shared<EmbeddedBackendClient>(DataDir::File("backend.sqlite"),
                                                   Config::GetInt("backend.startingBalance"));
}

BackendError EmbeddedBackendClient::ToBackendError(const StoreError& error, const std::string& request) {
    // Store errors not matched below keep this code, among them a store still busy on the last
    // try.
    int code = BackendError::ServiceUnavailable;
    if (error.code == StoreErrorCode::InvalidArgument || error.code == StoreErrorCode::OutOfRange ||
        error.code == StoreErrorCode::KeyReused)
        code = BackendError::InvalidParams;
    if (error.code == StoreErrorCode::AccountNotFound) code = BackendError::AccountNotFound;
    return {code, error.message, {{"request", request}}};
}

void EmbeddedBackendClient::RunRetryingWhileBusy(std::function<bool(bool lastTry)> attempt) {
    // The window opens here, and the first attempt runs inside this call, on the caller's thread.
    TryUntil(Clock::now() + busyRetryWindow, std::move(attempt));
}

void EmbeddedBackendClient::LoginWithCustomId(const std::string& customId, bool createAccount,
                                              ResultCallback<LoginResult> onResult, ErrorCallback onError) {
    // customId is captured by value because a retry can run after the caller's string is gone.
    RunRetryingWhileBusy([store = store, session = session, customId, createAccount, onResult = std::move(onResult),
                          onError = std::move(onError)](bool lastTry) {
        auto login = store->LoginWithCustomId(customId, createAccount);
        // Returning false asks for another try, which only a busy store earns; on the last try
        // Busy falls through to the error below.
        if (!login.Ok() && login.error.code == StoreErrorCode::Busy && !lastTry) return false;
        if (!login.Ok()) {
            // The lambda is not mutable, so its captured callbacks are const and are copied into
            // the answer, not moved.
            BackendAnswers::PostError(onError, ToBackendError(login.error, "LoginWithCustomID"));
            return true;
        }
        LoginResult result{login.value->playerId, login.value->newlyCreated};
        // Posted by hand and not through PostResult, because the session has to change in the same
        // task and before the callback: a request made from inside onResult then already finds the
        // player logged in. After a first login, requests made before this task runs still answer
        // NotLoggedIn.
        MainThread::Post([session, result, onResult] {
            session->loggedIn = true;
            session->playerId = result.playerId;
            if (onResult) onResult(result);
        });
        return true;
    });
}

bool EmbeddedBackendClient::IsClientLoggedIn() const { return session->loggedIn; }

std::string EmbeddedBackendClient::PlayerId() const { return session->playerId; }

void EmbeddedBackendClient::ChangeUserVirtualCurrency(const CurrencyChangeRequest& change,
                                                      ResultCallback<ModifyCurrencyResult> onResult,
                                                      ErrorCallback onError) {
    const std::string request = change.add ? "AddUserVirtualCurrency" : "SubtractUserVirtualCurrency";
    // Even this early refusal is posted, so the caller's callback does not run before the method
    // returns.
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    // The player is fixed when the request is made, so a retry still acts for that account if
    // another login changes the session in the meantime.
    RunRetryingWhileBusy([store = store, playerId = session->playerId, request, change, onResult = std::move(onResult),
                          onError = std::move(onError)](bool lastTry) {
        // Each try sends the same key, so the retries stay one change in the store's eyes; Add and
        // Subtract send an empty one.
        auto changed = store->ChangeCurrency(playerId, {change.currency, change.amount, change.add, change.key});
        if (!changed.Ok() && changed.error.code == StoreErrorCode::Busy && !lastTry) return false;
        if (!changed.Ok()) {
            BackendAnswers::PostError(onError, ToBackendError(changed.error, request));
            return true;
        }
        // amount is never negative here (the store refuses that), so its negation fits.
        BackendAnswers::PostResult(onResult, ModifyCurrencyResult{change.currency, Saturated(changed.value->balance),
                                                                  change.add ? change.amount : -change.amount});
        return true;
    });
}

void EmbeddedBackendClient::AddUserVirtualCurrency(const std::string& currency, int amount,
                                                   ResultCallback<ModifyCurrencyResult> onResult,
                                                   ErrorCallback onError) {
    // Goes through this class's own override with no key. The override is essential: the base
    // version calls Add or Subtract, which would call it again without end.
    ChangeUserVirtualCurrency({currency, amount, true, ""}, std::move(onResult), std::move(onError));
}

void EmbeddedBackendClient::SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                                        ResultCallback<ModifyCurrencyResult> onResult,
                                                        ErrorCallback onError) {
    // The amount keeps its sign and the false flag carries the direction, so taking 50 passes 50
    // and is reported as a balanceChange of -50.
    ChangeUserVirtualCurrency({currency, amount, false, ""}, std::move(onResult), std::move(onError));
}

void EmbeddedBackendClient::GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) {
    const std::string request = "GetUserInventory";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    RunRetryingWhileBusy([store = store, playerId = session->playerId, request, onResult = std::move(onResult),
                          onError = std::move(onError)](bool lastTry) {
        auto balances = store->GetBalances(playerId);
        if (!balances.Ok() && balances.error.code == StoreErrorCode::Busy && !lastTry) return false;
        if (!balances.Ok()) {
            BackendAnswers::PostError(onError, ToBackendError(balances.error, request));
            return true;
        }
        std::map<std::string, int> table;
        // Clamps each balance on its own. An account without balances yields an empty table, not
        // an absent one, so virtualCurrency is set in every successful answer.
        for (const auto& [currency, amount] : *balances.value) table[currency] = Saturated(amount);
        BackendAnswers::PostResult(onResult, InventoryResult{std::move(table)});
        return true;
    });
}

void EmbeddedBackendClient::GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                                        ErrorCallback onError) {
    const std::string request = "GetUserData";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    // An empty playerId stands for the logged-in player, resolved now and not at a later try.
    RunRetryingWhileBusy([store = store, who = playerId.empty() ? session->playerId : playerId, request,
                          onResult = std::move(onResult), onError = std::move(onError)](bool lastTry) {
        auto data = store->GetPlayerData(who);
        if (!data.Ok() && data.error.code == StoreErrorCode::Busy && !lastTry) return false;
        if (!data.Ok()) {
            BackendAnswers::PostError(onError, ToBackendError(data.error, request));
            return true;
        }
        UserDataResult result;
        // There are two layers here: Ok() covers the outer value, and this test asks whether the
        // player holds any data. If not, result.data stays absent, which callers can tell from an
        // empty map.
        if (*data.value) {
            result.data.emplace();
            for (const auto& [key, value] : **data.value) (*result.data)[key] = UserDataRecord{value};
        }
        BackendAnswers::PostResult(onResult, std::move(result));
        return true;
    });
}

void EmbeddedBackendClient::UpdateUserData(const std::map<std::string, std::string>& data,
                                           ResultCallback<UpdateUserDataResult> onResult, ErrorCallback onError) {
    const std::string request = "UpdateUserData";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    // The whole map is copied, so a later try writes the entries as they were at the time of the
    // call.
    RunRetryingWhileBusy([store = store, playerId = session->playerId, request, data, onResult = std::move(onResult),
                          onError = std::move(onError)](bool lastTry) {
        auto version = store->UpdatePlayerData(playerId, data);
        if (!version.Ok() && version.error.code == StoreErrorCode::Busy && !lastTry) return false;
        if (!version.Ok()) {
            BackendAnswers::PostError(onError, ToBackendError(version.error, request));
            return true;
        }
        // Passes on the version number the store returned for this update.
        BackendAnswers::PostResult(onResult, UpdateUserDataResult{*version.value});
        return true;
    });
}
