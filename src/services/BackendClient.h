#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The hosted game back-end as the app sees it. Every request answers exactly
// once, on the main thread (through MainThread), with its result or its error.
struct BackendError {
    // The codes the clients answer with.
    static constexpr int NotLoggedIn = 1;
    static constexpr int ConnectionError = 2;
    static constexpr int InvalidParams = 1000;
    static constexpr int AccountNotFound = 1001;
    static constexpr int ServiceUnavailable = 1123;

    int code = 0;
    std::string message;
    std::map<std::string, std::string> details;
    // The client's composed report of the error, for logging.
    std::string ErrorReport() const;
};

struct LoginResult {
    std::string playerId;
    bool newlyCreated = false;
};

struct ModifyCurrencyResult {
    std::string currency;
    int balance = 0;
    int balanceChange = 0;
};

struct InventoryResult {
    // Absent when the answer carries no currency table at all.
    std::optional<std::map<std::string, int>> virtualCurrency;
};

struct UserDataRecord {
    std::string value;
};

struct UserDataResult {
    // Absent when the account holds no data.
    std::optional<std::map<std::string, UserDataRecord>> data;
};

struct UpdateUserDataResult {
    int dataVersion = 0;
};

// A currency change with its unique key: the back-end makes a key's change once
// and answers every repeat with the first result (the key travels as the
// request's Idempotency-Key). An empty key: a change without one.
struct CurrencyChangeRequest {
    std::string currency;
    int amount = 0;
    bool add = true;
    std::string key;
};

// A request of the daily deal's leaderboard: a path under /v1/daily/ and, for a
// POST, its JSON body. The answer is the back-end's JSON text.
struct DailyCall {
    std::string method = "GET";
    std::string path;
    std::string body;
};

template <class T>
using ResultCallback = std::function<void(const T&)>;
using ErrorCallback = std::function<void(const BackendError&)>;

class BackendClient {
public:
    virtual ~BackendClient() = default;
    virtual void LoginWithCustomId(const std::string& customId, bool createAccount,
                                   ResultCallback<LoginResult> onResult, ErrorCallback onError) = 0;
    virtual bool IsClientLoggedIn() const = 0;
    virtual void AddUserVirtualCurrency(const std::string& currency, int amount,
                                        ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) = 0;
    virtual void SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                             ResultCallback<ModifyCurrencyResult> onResult,
                                             ErrorCallback onError) = 0;
    // The change under its key. Clients that cannot send a key make it as
    // AddUserVirtualCurrency or SubtractUserVirtualCurrency.
    virtual void ChangeUserVirtualCurrency(const CurrencyChangeRequest& change,
                                           ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError);
    virtual void GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) = 0;
    // playerId: the player whose data is read (the logged-in one).
    virtual void GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                             ErrorCallback onError) = 0;
    virtual void UpdateUserData(const std::map<std::string, std::string>& data,
                                ResultCallback<UpdateUserDataResult> onResult, ErrorCallback onError) = 0;

    // The address of the server the client talks to ("http://HOST:PORT"), where the
    // online tables are; empty for a client with no server (embedded, offline).
    virtual std::string ServerUrl() const { return {}; }
    // The daily deal's leaderboard. Clients without one (offline, the embedded
    // back-end) answer ServiceUnavailable; an error carries the HTTP status in
    // details["status"] and the back-end's code in details["error"].
    virtual void DailyRequest(const DailyCall& call, ResultCallback<std::string> onResult, ErrorCallback onError);
    static bool IsDailyPath(const std::string& path);

    // A new unique key for one currency change.
    static std::string NewChangeKey();

    // The client the app uses; installed at start-up (an offline client by default).
    static BackendClient* Current();
    static void Install(std::shared_ptr<BackendClient> client);
};
