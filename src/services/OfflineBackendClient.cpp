/*
 * Answers each request here the same way: the arguments and the success callback are ignored, and
 * the error callback goes to BackendAnswers::PostError with an OfflineError carrying the request's
 * name. No state is kept between calls.
 */
#include "OfflineBackendClient.h"

#include "BackendAnswers.h"

BackendError OfflineBackendClient::OfflineError(const std::string& request) {
    // Code and message are the same for each request; only the "request" detail tells a handler
    // which call failed.
    return {BackendError::ConnectionError, "Cannot reach the back-end: the client is offline", {{"request", request}}};
}

void OfflineBackendClient::LoginWithCustomId(const std::string&, bool, ResultCallback<LoginResult>,
                                             ErrorCallback onError) {
    BackendAnswers::PostError(std::move(onError), OfflineError("LoginWithCustomID"));
}

// The amount isn't examined, so zero or a negative number gets the same connection error as a
// valid one.
void OfflineBackendClient::AddUserVirtualCurrency(const std::string&, int, ResultCallback<ModifyCurrencyResult>,
                                                  ErrorCallback onError) {
    BackendAnswers::PostError(std::move(onError), OfflineError("AddUserVirtualCurrency"));
}

void OfflineBackendClient::SubtractUserVirtualCurrency(const std::string&, int, ResultCallback<ModifyCurrencyResult>,
                                                       ErrorCallback onError) {
    BackendAnswers::PostError(std::move(onError), OfflineError("SubtractUserVirtualCurrency"));
}

void OfflineBackendClient::GetUserInventory(ResultCallback<InventoryResult>, ErrorCallback onError) {
    BackendAnswers::PostError(std::move(onError), OfflineError("GetUserInventory"));
}

void OfflineBackendClient::GetUserData(const std::string&, ResultCallback<UserDataResult>, ErrorCallback onError) {
    BackendAnswers::PostError(std::move(onError), OfflineError("GetUserData"));
}

// The data is neither stored nor queued for later, so a caller that wants it saved must send it
// again.
void OfflineBackendClient::UpdateUserData(const std::map<std::string, std::string>&,
                                          ResultCallback<UpdateUserDataResult>, ErrorCallback onError) {
    BackendAnswers::PostError(std::move(onError), OfflineError("UpdateUserData"));
}
