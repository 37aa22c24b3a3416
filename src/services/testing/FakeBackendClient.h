#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "services/BackendClient.h"

// Test double of the back-end: in-memory accounts, every request counted and
// recorded, failures on demand, answers through the main thread (optionally
// held until the test releases them). Requests take effect when made; a login
// counts from the delivery of its answer.
class FakeBackendClient : public BackendClient {
public:
    enum class Request { Login, AddCurrency, SubtractCurrency, GetInventory, GetUserData, UpdateUserData };
    struct Call {
        Request kind = Request::Login;
        std::string customId;     // login
        bool createAccount = false;
        std::string currency;     // add / subtract
        int amount = 0;
        std::string key;          // add / subtract with a key
        std::string playerId;  // get user data
        std::map<std::string, std::string> data;  // update user data
    };

    void LoginWithCustomId(const std::string& customId, bool createAccount, ResultCallback<LoginResult> onResult,
                           ErrorCallback onError) override;
    bool IsClientLoggedIn() const override;
    void AddUserVirtualCurrency(const std::string& currency, int amount, ResultCallback<ModifyCurrencyResult> onResult,
                                ErrorCallback onError) override;
    void SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                     ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) override;
    // A key the account already changed under answers its first result again.
    void ChangeUserVirtualCurrency(const CurrencyChangeRequest& change, ResultCallback<ModifyCurrencyResult> onResult,
                                   ErrorCallback onError) override;
    void GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) override;
    void GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                     ErrorCallback onError) override;
    void UpdateUserData(const std::map<std::string, std::string>& data, ResultCallback<UpdateUserDataResult> onResult,
                        ErrorCallback onError) override;

    // Accounts. A new account holds startingBalance of startingCurrency.
    std::string startingCurrency = "GD";
    // What ServerUrl answers: a test's server for the online tables (none by default).
    std::string serverUrl;
    std::string ServerUrl() const override { return serverUrl; }
    int startingBalance = 0;
    // When set, inventory answers carry no currency table at all.
    bool omitCurrencyTable = false;
    // Makes the account (if missing) and returns its player id.
    std::string AddAccount(const std::string& customId);
    // Logged in at once as customId, without a request.
    void LogInAs(const std::string& customId);
    std::string LoggedInPlayerId() const;
    void SetBalance(const std::string& customId, const std::string& currency, int amount);
    void RemoveCurrency(const std::string& customId, const std::string& currency);
    // The balance, nullopt when the account holds no such currency.
    std::optional<int> Balance(const std::string& customId, const std::string& currency = "GD") const;
    void SetUserData(const std::string& customId, const std::string& key, const std::string& value);
    std::optional<std::string> UserData(const std::string& customId, const std::string& key) const;

    // Failures: the next count requests of a kind, every request of a kind, or all.
    void FailNext(Request kind, int count = 1, BackendError error = FailureError());
    void FailAll(Request kind, BackendError error = FailureError());
    void FailEverything(BackendError error = FailureError());
    void StopFailing();
    static BackendError FailureError();

    // Holding: while on, answers wait; releasing posts the oldest ones to the main thread.
    void HoldAnswers(bool hold);
    int HeldAnswerCount() const { return static_cast<int>(held.size()); }
    void ReleaseHeldAnswers(int count = -1);

    // Inspection.
    int Count(Request kind) const;
    const std::vector<Call>& Calls() const { return calls; }
    // The amounts of every add (or subtract) request, in order.
    std::vector<int> Amounts(Request kind) const;
    void ClearCalls() { calls.clear(); }

private:
    struct Account {
        std::string playerId;
        std::map<std::string, int> balances;
        std::map<std::string, std::string> data;
        int dataVersion = 0;
        std::map<std::string, ModifyCurrencyResult> keyed;  // the first result of each key
    };
    struct Session {
        bool loggedIn = false;
        std::string playerId;
    };
    struct Failure {
        int remaining = 0;  // -1: every request
        BackendError error;
    };

    static const char* RequestName(Request kind);
    std::optional<BackendError> Refusal(Request kind, bool needsLogin);
    void Deliver(std::function<void()> answer);
    void Fail(ErrorCallback onError, BackendError error);
    Account* LoggedInAccount();
    Account* FindByPlayerId(const std::string& playerId);
    void ModifyCurrency(const Call& call, ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError);

    std::map<std::string, Account> accounts;  // by custom id
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::map<Request, Failure> failures;
    std::optional<BackendError> failEverything;
    bool holding = false;
    std::deque<std::function<void()>> held;
    std::vector<Call> calls;
    int nextPlayer = 1;
};
