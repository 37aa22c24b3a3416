#pragma once
#include <filesystem>
#include <memory>

#include "BackendClient.h"
#include "backend/BackendStore.h"

// The default back-end: the store runs in-process. Each request is executed at
// once and its answer is posted to the main thread, so it arrives at the next
// frame, exactly once. The client counts as logged in from the delivery of a
// successful login on.
class EmbeddedBackendClient : public BackendClient {
public:
    // Opens (or creates) the store file; new accounts start with startingBalance of "GD".
    explicit EmbeddedBackendClient(const std::filesystem::path& storeFile, int startingBalance = 0);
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
    void GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) override;
    // An empty playFabId reads the logged-in player's data.
    void GetUserData(const std::string& playFabId, ResultCallback<UserDataResult> onResult,
                     ErrorCallback onError) override;
    void UpdateUserData(const std::map<std::string, std::string>& data, ResultCallback<UpdateUserDataResult> onResult,
                        ErrorCallback onError) override;

    // The logged-in player's id; empty before login.
    std::string PlayerId() const;
    BackendStore& Store() { return *store; }

    // The client error for a store error, naming the request.
    static BackendError ToBackendError(const StoreError& error, const std::string& request);

private:
    struct Session {
        bool loggedIn = false;
        std::string playerId;
    };

    void ModifyCurrency(const std::string& request, const std::string& currency, int amount, bool add,
                        ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError);

    std::shared_ptr<BackendStore> store;
    // Shared with answers in flight, which outlive the client if it goes first.
    std::shared_ptr<Session> session = std::make_shared<Session>();
};
