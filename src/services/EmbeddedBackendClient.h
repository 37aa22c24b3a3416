#pragma once
#include <chrono>
#include <filesystem>
#include <memory>

#include "BackendClient.h"
#include "backend/BackendStore.h"

// The default back-end: the store runs in-process. Each request is executed at
// once and its answer is posted to the main thread, so it arrives at the next
// frame, exactly once. The store never waits for a lock held by another process:
// a busy store is tried again at each later drain until the retry window has
// passed, then the request fails. The client counts as logged in from the
// delivery of a successful login on. Balances beyond the 32-bit range of the
// answers are reported saturated.
class EmbeddedBackendClient : public BackendClient {
public:
    // Opens (or creates) the store file; new accounts start with startingBalance of "GD".
    explicit EmbeddedBackendClient(const std::filesystem::path& storeFile, int64_t startingBalance = 0);
    // Serves an existing store (shared with other users of it, such as tests).
    explicit EmbeddedBackendClient(std::shared_ptr<BackendStore> store);
    // The app's default: "backend.sqlite" in the data folder, new accounts starting
    // with the configured "backend.startingBalance".
    static std::shared_ptr<EmbeddedBackendClient> InDataFolder();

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
    // An empty playerId reads the logged-in player's data.
    void GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                     ErrorCallback onError) override;
    void UpdateUserData(const std::map<std::string, std::string>& data, ResultCallback<UpdateUserDataResult> onResult,
                        ErrorCallback onError) override;

    // The logged-in player's id; empty before login.
    std::string PlayerId() const;
    BackendStore& Store() { return *store; }
    // How long a request keeps trying a store locked by someone else (5 s by default).
    void SetBusyRetryWindow(std::chrono::milliseconds window) { busyRetryWindow = window; }

    // The client error for a store error, naming the request.
    static BackendError ToBackendError(const StoreError& error, const std::string& request);

private:
    struct Session {
        bool loggedIn = false;
        std::string playerId;
    };

    // Runs attempt (which answers and returns true, or returns false when the
    // store was busy) now and, while it is busy, at later drains until the window ends.
    void RunRetryingWhileBusy(std::function<bool(bool lastTry)> attempt);

    std::shared_ptr<BackendStore> store;
    // Shared with answers in flight, which outlive the client if it goes first.
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::chrono::milliseconds busyRetryWindow{5000};
};
