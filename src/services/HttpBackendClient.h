#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "BackendClient.h"

namespace httplib {
class Client;
}

// The back-end over HTTP (callbreak-server's JSON API). Requests run in order on
// the client's own thread and answer exactly once on the main thread; a request
// that gets no answer within the timeout fails with a connection error. The
// session ticket of the login stays inside the client.
class HttpBackendClient : public BackendClient {
public:
    // baseUrl: "http://HOST:PORT".
    HttpBackendClient(std::string baseUrl, double timeoutSeconds = 10);
    ~HttpBackendClient() override;
    HttpBackendClient(const HttpBackendClient&) = delete;
    HttpBackendClient& operator=(const HttpBackendClient&) = delete;

    // The app's client for config.json's "backend.url" and "backend.timeoutSeconds".
    static std::shared_ptr<HttpBackendClient> FromConfig(const std::string& baseUrl);
    static bool IsHttpUrl(const std::string& text);
    // True when the address's host is this machine (127.x.x.x, localhost, [::1]).
    static bool IsLoopbackUrl(const std::string& url);

    void LoginWithCustomId(const std::string& customId, bool createAccount, ResultCallback<LoginResult> onResult,
                           ErrorCallback onError) override;
    bool IsClientLoggedIn() const override;
    void AddUserVirtualCurrency(const std::string& currency, int amount, ResultCallback<ModifyCurrencyResult> onResult,
                                ErrorCallback onError) override;
    void SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                     ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) override;
    void ChangeUserVirtualCurrency(const CurrencyChangeRequest& change, ResultCallback<ModifyCurrencyResult> onResult,
                                   ErrorCallback onError) override;
    void GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) override;
    void GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                     ErrorCallback onError) override;
    void UpdateUserData(const std::map<std::string, std::string>& data, ResultCallback<UpdateUserDataResult> onResult,
                        ErrorCallback onError) override;
    void DailyRequest(const DailyCall& call, ResultCallback<std::string> onResult, ErrorCallback onError) override;

    // Sends an analytics event for the logged-in player; failures are only logged.
    void PostEvent(const std::string& name);
    std::string ServerUrl() const override { return baseUrl; }
    // The logged-in player's id; empty before login.
    std::string PlayerId() const;

private:
    struct Session {
        bool loggedIn = false;
        std::string playerId;
    };
    // One call's outcome on the client's thread: the JSON answer or the error.
    struct Answer {
        bool ok = false;
        nlohmann::json body;
        BackendError error;
    };
    using Job = std::function<void()>;

    void Enqueue(Job job);
    void WorkerLoop();
    // Runs one call on the client's thread.
    Answer Call(const std::string& request, const std::string& method, const std::string& path,
                const nlohmann::json* body, const std::string& idempotencyKey = "");

    std::string baseUrl;
    double timeoutSeconds;
    std::unique_ptr<httplib::Client> http;  // the client's thread only
    std::string ticket;                     // the client's thread only
    std::shared_ptr<Session> session = std::make_shared<Session>();  // main thread

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread worker;
};
