#pragma once
#include "BackendClient.h"

// A back-end that cannot be reached: every request answers with a connection
// error on the main thread, and the client never logs in.
class OfflineBackendClient : public BackendClient {
public:
    void LoginWithCustomId(const std::string& customId, bool createAccount, ResultCallback<LoginResult> onResult,
                           ErrorCallback onError) override;
    bool IsClientLoggedIn() const override { return false; }
    void AddUserVirtualCurrency(const std::string& currency, int amount, ResultCallback<ModifyCurrencyResult> onResult,
                                ErrorCallback onError) override;
    void SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                     ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) override;
    void GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) override;
    void GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                     ErrorCallback onError) override;
    void UpdateUserData(const std::map<std::string, std::string>& data, ResultCallback<UpdateUserDataResult> onResult,
                        ErrorCallback onError) override;

    // The error every request answers with.
    static BackendError OfflineError(const std::string& request);
};
