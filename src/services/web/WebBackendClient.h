#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "services/BackendClient.h"

// The back-end over HTTP from the page: JSON requests to `callbreak-server`'s /v1
// API on the page's own origin, made with the browser's fetch. Answers arrive on
// the main thread at the next frame, exactly once; a request that takes longer
// than the timeout is a connection error.
class WebBackendClient : public BackendClient {
public:
    // What an answer turns into: status (negative: no answer; -2 timed out) and body.
    using Reply = std::function<void(int status, const std::string& body)>;

    explicit WebBackendClient(std::string baseUrl = "", int timeoutMs = 10000);
    ~WebBackendClient() override;

    void LoginWithCustomId(const std::string& customId, bool createAccount, ResultCallback<LoginResult> onResult,
                           ErrorCallback onError) override;
    bool IsClientLoggedIn() const override { return !session->ticket.empty(); }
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
    // The page's own origin ("https://host:port"): its server holds the online tables.
    std::string ServerUrl() const override;
    // A POST of a JSON body to url without the session's ticket (the online socket's login).
    static void PostWithoutTicket(const std::string& url, const std::string& body, Reply reply, int timeoutMs = 10000);
    void DailyRequest(const DailyCall& call, ResultCallback<std::string> onResult, ErrorCallback onError) override;
    // Sends an analytics event (fire and forget) while logged in.
    void SendEvent(const std::string& name);

    // The error of a failed answer, built from the server's {"error", "message"} body
    // (a 200 whose body could not be read counts as 502).
    static BackendError ErrorOf(const std::string& request, int status, const std::string& body);
    // Called by the page when a request is answered.
    static void Answer(int id, int status, const std::string& body);

private:
    struct Session {
        std::string ticket, playerId;
    };
    void Send(const std::string& method, const std::string& path, const std::string& body, bool withTicket,
              Reply reply, const std::string& idempotencyKey = "");
    std::string base;
    int timeoutMs;
    std::shared_ptr<Session> session = std::make_shared<Session>();
};
