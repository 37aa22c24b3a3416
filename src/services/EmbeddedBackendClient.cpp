#include "EmbeddedBackendClient.h"

#include "BackendAnswers.h"
#include "platform/Config.h"
#include "platform/DataDir.h"

EmbeddedBackendClient::EmbeddedBackendClient(const std::filesystem::path& storeFile, int startingBalance)
    : store(std::make_shared<BackendStore>(storeFile, BackendStoreSettings{"GD", startingBalance})) {}

EmbeddedBackendClient::EmbeddedBackendClient(std::shared_ptr<BackendStore> store) : store(std::move(store)) {}

std::shared_ptr<EmbeddedBackendClient> EmbeddedBackendClient::InDataFolder() {
    return std::make_shared<EmbeddedBackendClient>(DataDir::File("backend.sqlite"),
                                                   Config::GetInt("backend.startingBalance"));
}

BackendError EmbeddedBackendClient::ToBackendError(const StoreError& error, const std::string& request) {
    int code = BackendError::ServiceUnavailable;
    if (error.code == StoreErrorCode::InvalidArgument || error.code == StoreErrorCode::OutOfRange)
        code = BackendError::InvalidParams;
    if (error.code == StoreErrorCode::AccountNotFound) code = BackendError::AccountNotFound;
    return {code, error.message, {{"request", request}}};
}

void EmbeddedBackendClient::LoginWithCustomId(const std::string& customId, bool createAccount,
                                              ResultCallback<LoginResult> onResult, ErrorCallback onError) {
    auto login = store->LoginWithCustomId(customId, createAccount);
    if (!login.Ok())
        return BackendAnswers::PostError(std::move(onError), ToBackendError(login.error, "LoginWithCustomID"));
    LoginResult result{login.value->playerId, login.value->newlyCreated};
    MainThread::Post([session = session, result, onResult = std::move(onResult)] {
        session->loggedIn = true;
        session->playerId = result.playFabId;
        if (onResult) onResult(result);
    });
}

bool EmbeddedBackendClient::IsClientLoggedIn() const { return session->loggedIn; }

std::string EmbeddedBackendClient::PlayerId() const { return session->playerId; }

void EmbeddedBackendClient::ModifyCurrency(const std::string& request, const std::string& currency, int amount,
                                           bool add, ResultCallback<ModifyCurrencyResult> onResult,
                                           ErrorCallback onError) {
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    auto changed = add ? store->AddCurrency(session->playerId, currency, amount)
                       : store->SubtractCurrency(session->playerId, currency, amount);
    if (!changed.Ok()) return BackendAnswers::PostError(std::move(onError), ToBackendError(changed.error, request));
    ModifyCurrencyResult result{currency, *changed.value, add ? amount : -amount};
    BackendAnswers::PostResult(std::move(onResult), result);
}

void EmbeddedBackendClient::AddUserVirtualCurrency(const std::string& currency, int amount,
                                                   ResultCallback<ModifyCurrencyResult> onResult,
                                                   ErrorCallback onError) {
    ModifyCurrency("AddUserVirtualCurrency", currency, amount, true, std::move(onResult), std::move(onError));
}

void EmbeddedBackendClient::SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                                        ResultCallback<ModifyCurrencyResult> onResult,
                                                        ErrorCallback onError) {
    ModifyCurrency("SubtractUserVirtualCurrency", currency, amount, false, std::move(onResult), std::move(onError));
}

void EmbeddedBackendClient::GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) {
    const std::string request = "GetUserInventory";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    auto balances = store->GetBalances(session->playerId);
    if (!balances.Ok()) return BackendAnswers::PostError(std::move(onError), ToBackendError(balances.error, request));
    BackendAnswers::PostResult(std::move(onResult), InventoryResult{std::move(*balances.value)});
}

void EmbeddedBackendClient::GetUserData(const std::string& playFabId, ResultCallback<UserDataResult> onResult,
                                        ErrorCallback onError) {
    const std::string request = "GetUserData";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    auto data = store->GetPlayerData(playFabId.empty() ? session->playerId : playFabId);
    if (!data.Ok()) return BackendAnswers::PostError(std::move(onError), ToBackendError(data.error, request));
    UserDataResult result;
    if (*data.value) {
        result.data.emplace();
        for (const auto& [key, value] : **data.value) (*result.data)[key] = UserDataRecord{value};
    }
    BackendAnswers::PostResult(std::move(onResult), std::move(result));
}

void EmbeddedBackendClient::UpdateUserData(const std::map<std::string, std::string>& data,
                                           ResultCallback<UpdateUserDataResult> onResult, ErrorCallback onError) {
    const std::string request = "UpdateUserData";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    auto version = store->UpdatePlayerData(session->playerId, data);
    if (!version.Ok()) return BackendAnswers::PostError(std::move(onError), ToBackendError(version.error, request));
    BackendAnswers::PostResult(std::move(onResult), UpdateUserDataResult{*version.value});
}
