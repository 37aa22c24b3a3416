/*
 * Serves back-end requests from an in-memory account map. A request is recorded in calls first,
 * then put to Refusal, and only then applied, so refused requests are counted but change nothing.
 * Answers and errors both go through Deliver, which posts them to the main thread or queues them
 * while holding is on. Account changes are therefore visible to the test before their answer
 * arrives, whereas the session changes inside the login's answer, and requests made before that
 * still see the old login state.
 */
#include "FakeBackendClient.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <cstdio>

#include "services/BackendAnswers.h"

const char* FakeBackendClient::RequestName(Request kind) {
    switch (kind) {
        case Request::Login: return "LoginWithCustomID";
        case Request::AddCurrency: return "AddUserVirtualCurrency";
        case Request::SubtractCurrency: return "SubtractUserVirtualCurrency";
        case Request::GetInventory: return "GetUserInventory";
        case Request::GetUserData: return "GetUserData";
        case Request::UpdateUserData: return "UpdateUserData";
    }
    // Reached only for a value outside the enumerators, since each named kind returns above.
    return "";
}

BackendError FakeBackendClient::FailureError() {
    return {BackendError::ConnectionError, "Fake back-end failure", {}};
}

void FakeBackendClient::Deliver(std::function<void()> answer) {
    if (holding)
        held.push_back(std::move(answer));
    else
        MainThread::Post(std::move(answer));
}

// An empty onError is tolerated, but the delivery still takes place and counts among the held
// answers.
void FakeBackendClient::Fail(ErrorCallback onError, BackendError error) {
    Deliver([onError = std::move(onError), error = std::move(error)] {
        if (onError) onError(error);
    });
}

// A forced failure or the login check, whichever applies first; nullopt to serve the request.
std::optional<BackendError> FakeBackendClient::Refusal(Request kind, bool needsLogin) {
    // The login check comes first, so a request made without a login does not use up a FailNext
    // count.
    if (needsLogin && !session->loggedIn) return BackendAnswers::NotLoggedInError(RequestName(kind));
    // Overrides the per-kind failures without spending their counts. The error goes out as given,
    // without the request detail added below.
    if (failEverything) return failEverything;
    auto it = failures.find(kind);
    if (it == failures.end()) return std::nullopt;
    // Copied before the erase below, which destroys the stored entry.
    BackendError error = it->second.error;
    // A count of 2 drops to 1, then to 0, when the entry is erased and the third request is
    // served. FailAll's -1 never passes the > 0 test, so it does not run down.
    if (it->second.remaining > 0 && --it->second.remaining == 0) failures.erase(it);
    // emplace keeps a request detail the test has already put in its error.
    error.details.emplace("request", RequestName(kind));
    return error;
}

// Callers use the result unchecked: they run after Refusal has confirmed a login, and accounts are
// never removed, so the player id still resolves.
FakeBackendClient::Account* FakeBackendClient::LoggedInAccount() { return FindByPlayerId(session->playerId); }

// A linear search, because accounts is keyed by custom id. The pointer survives later insertions,
// since std::map does not move its elements.
FakeBackendClient::Account* FakeBackendClient::FindByPlayerId(const std::string& playerId) {
    for (auto& [customId, account] : accounts)
        if (account.playerId == playerId) return &account;
    return nullptr;
}

void FakeBackendClient::LoginWithCustomId(const std::string& customId, bool createAccount,
                                          ResultCallback<LoginResult> onResult, ErrorCallback onError) {
    Call call;
    call.kind = Request::Login;
    call.customId = customId;
    call.createAccount = createAccount;
    calls.push_back(call);
    if (auto error = Refusal(Request::Login, false)) return Fail(std::move(onError), *error);
    // Must be read before AddAccount, after which the id would always be known.
    bool known = accounts.count(customId) > 0;
    if (!known && !createAccount)
        return Fail(std::move(onError), {BackendError::AccountNotFound, "User not found", {{"request", "LoginWithCustomID"}}});
    LoginResult result{AddAccount(customId), !known};
    // Captures the session by shared_ptr and not the client, so the answer can still run after the
    // client is gone. With two logins held, the one delivered last decides the player.
    Deliver([session = session, result, onResult = std::move(onResult)] {
        session->loggedIn = true;
        session->playerId = result.playerId;
        if (onResult) onResult(result);
    });
}

bool FakeBackendClient::IsClientLoggedIn() const { return session->loggedIn; }

void FakeBackendClient::ModifyCurrency(const Call& call, ResultCallback<ModifyCurrencyResult> onResult,
                                       ErrorCallback onError) {
    calls.push_back(call);
    if (auto error = Refusal(call.kind, true)) return Fail(std::move(onError), *error);
    // The recorded call keeps the amount as asked; only here does subtracting 30 become a change
    // of -30.
    int change = call.kind == Request::AddCurrency ? call.amount : -call.amount;
    Account* account = LoggedInAccount();
    // Without a key the lookup is skipped and the change is applied. A key found on this account
    // answers the stored result and leaves the balance alone.
    auto earlier = call.key.empty() ? account->keyed.end() : account->keyed.find(call.key);
    ModifyCurrencyResult result;
    if (earlier != account->keyed.end()) {
        result = earlier->second;
    } else {
        // A currency the account does not hold yet is created at 0 here.
        int& balance = account->balances[call.currency];
        // Reported saturated at the 32-bit limits, as the real clients do.
        balance = static_cast<int>(std::clamp<int64_t>(int64_t{balance} + change, INT_MIN, INT_MAX));
        // The change reported is the one asked for, not the clamped difference: adding 10 at
        // INT_MAX - 5 gives a balance of INT_MAX and a change of 10.
        result = {call.currency, balance, change};
        // Stored only once applied, so a keyed request that was refused can be repeated under the
        // same key and still take effect.
        if (!call.key.empty()) account->keyed[call.key] = result;
    }
    Deliver([result, onResult = std::move(onResult)] {
        if (onResult) onResult(result);
    });
}

void FakeBackendClient::AddUserVirtualCurrency(const std::string& currency, int amount,
                                               ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) {
    Call call;
    call.kind = Request::AddCurrency;
    call.currency = currency;
    call.amount = amount;
    ModifyCurrency(call, std::move(onResult), std::move(onError));
}

void FakeBackendClient::SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                                    ResultCallback<ModifyCurrencyResult> onResult,
                                                    ErrorCallback onError) {
    Call call;
    call.kind = Request::SubtractCurrency;
    call.currency = currency;
    call.amount = amount;
    ModifyCurrency(call, std::move(onResult), std::move(onError));
}

void FakeBackendClient::ChangeUserVirtualCurrency(const CurrencyChangeRequest& change,
                                                  ResultCallback<ModifyCurrencyResult> onResult,
                                                  ErrorCallback onError) {
    Call call;
    call.kind = change.add ? Request::AddCurrency : Request::SubtractCurrency;
    call.currency = change.currency;
    call.amount = change.amount;
    call.key = change.key;
    ModifyCurrency(call, std::move(onResult), std::move(onError));
}

void FakeBackendClient::GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) {
    Call call;
    call.kind = Request::GetInventory;
    calls.push_back(call);
    if (auto error = Refusal(call.kind, true)) return Fail(std::move(onError), *error);
    InventoryResult result;
    // The balances are copied at request time, so a held answer does not show later changes.
    if (!omitCurrencyTable) result.virtualCurrency = LoggedInAccount()->balances;
    Deliver([result, onResult = std::move(onResult)] {
        if (onResult) onResult(result);
    });
}

void FakeBackendClient::GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                                    ErrorCallback onError) {
    Call call;
    call.kind = Request::GetUserData;
    call.playerId = playerId;
    calls.push_back(call);
    if (auto error = Refusal(call.kind, true)) return Fail(std::move(onError), *error);
    // An empty id means the logged-in player, while the recorded call keeps it empty, as asked.
    Account* account = FindByPlayerId(playerId.empty() ? session->playerId : playerId);
    if (!account)
        return Fail(std::move(onError), {BackendError::AccountNotFound, "User not found", {{"request", "GetUserData"}}});
    UserDataResult result;
    // An account without data leaves result.data unset rather than giving an empty map.
    if (!account->data.empty()) {
        result.data.emplace();
        for (const auto& [key, value] : account->data) (*result.data)[key] = UserDataRecord{value};
    }
    Deliver([result, onResult = std::move(onResult)] {
        if (onResult) onResult(result);
    });
}

void FakeBackendClient::UpdateUserData(const std::map<std::string, std::string>& data,
                                       ResultCallback<UpdateUserDataResult> onResult, ErrorCallback onError) {
    Call call;
    call.kind = Request::UpdateUserData;
    call.data = data;
    calls.push_back(call);
    if (auto error = Refusal(call.kind, true)) return Fail(std::move(onError), *error);
    Account* account = LoggedInAccount();
    for (const auto& [key, value] : data) account->data[key] = value;
    // The version rises once per update, not per key: two keys sent at version 3 give version 4.
    // Keys not named in the update keep their values.
    if (!data.empty()) ++account->dataVersion;
    UpdateUserDataResult result{account->dataVersion};
    Deliver([result, onResult = std::move(onResult)] {
        if (onResult) onResult(result);
    });
}

std::string FakeBackendClient::AddAccount(const std::string& customId) {
    auto it = accounts.find(customId);
    // An existing account is left untouched, so the starting balance is granted only once and the
    // setters can call this freely.
    if (it != accounts.end()) return it->second.playerId;
    // Four prefix characters, 12 hex digits and the terminator make 17. The first account becomes
    // FA4E000000000001.
    char id[17];
    std::snprintf(id, sizeof id, "FA4E%012X", static_cast<unsigned>(nextPlayer++));
    Account account;
    account.playerId = id;
    account.balances[startingCurrency] = startingBalance;
    accounts[customId] = account;
    return account.playerId;
}

void FakeBackendClient::LogInAs(const std::string& customId) {
    session->playerId = AddAccount(customId);
    session->loggedIn = true;
}

std::string FakeBackendClient::LoggedInPlayerId() const { return session->loggedIn ? session->playerId : ""; }

void FakeBackendClient::SetBalance(const std::string& customId, const std::string& currency, int amount) {
    AddAccount(customId);
    accounts[customId].balances[currency] = amount;
}

// Does not create a missing account, unlike SetBalance.
void FakeBackendClient::RemoveCurrency(const std::string& customId, const std::string& currency) {
    if (auto it = accounts.find(customId); it != accounts.end()) it->second.balances.erase(currency);
}

std::optional<int> FakeBackendClient::Balance(const std::string& customId, const std::string& currency) const {
    auto it = accounts.find(customId);
    if (it == accounts.end()) return std::nullopt;
    auto balance = it->second.balances.find(currency);
    if (balance == it->second.balances.end()) return std::nullopt;
    return balance->second;
}

void FakeBackendClient::SetUserData(const std::string& customId, const std::string& key, const std::string& value) {
    AddAccount(customId);
    accounts[customId].data[key] = value;
}

std::optional<std::string> FakeBackendClient::UserData(const std::string& customId, const std::string& key) const {
    auto it = accounts.find(customId);
    if (it == accounts.end()) return std::nullopt;
    auto value = it->second.data.find(key);
    if (value == it->second.data.end()) return std::nullopt;
    return value->second;
}

// Replaces an earlier failure set for this kind; a count of zero or less is ignored and leaves
// that one in place.
void FakeBackendClient::FailNext(Request kind, int count, BackendError error) {
    if (count > 0) failures[kind] = Failure{count, std::move(error)};
}

void FakeBackendClient::FailAll(Request kind, BackendError error) { failures[kind] = Failure{-1, std::move(error)}; }

void FakeBackendClient::FailEverything(BackendError error) { failEverything = std::move(error); }

void FakeBackendClient::StopFailing() {
    failures.clear();
    failEverything.reset();
}

// Switching holding off does not release what is queued, so newer answers can then be posted ahead
// of older ones still held.
void FakeBackendClient::HoldAnswers(bool hold) { holding = hold; }

void FakeBackendClient::ReleaseHeldAnswers(int count) {
    // A negative count empties the queue. With 3 held and a count of 2, the newest one stays.
    for (int i = 0; !held.empty() && (count < 0 || i < count); ++i) {
        MainThread::Post(std::move(held.front()));
        held.pop_front();
    }
}

// Refused requests count too, as they are recorded before the refusal.
int FakeBackendClient::Count(Request kind) const {
    int n = 0;
    for (const auto& call : calls) n += call.kind == kind ? 1 : 0;
    return n;
}

// Amounts appear as asked, so a subtraction of 30 is listed as 30, not -30.
std::vector<int> FakeBackendClient::Amounts(Request kind) const {
    std::vector<int> amounts;
    for (const auto& call : calls)
        if (call.kind == kind) amounts.push_back(call.amount);
    return amounts;
}
