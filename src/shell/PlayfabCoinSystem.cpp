/*
 * Sends coin gains and losses to the back-end as changes of the "GD" currency. Both methods ask
 * ReachableClient for a client first and return without sending when there is none; nothing is
 * queued here for later. The callbacks write the result to the log and touch no coin balance.
 */
#include "PlayfabCoinSystem.h"

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/KeptInstance.h"
#include "platform/Log.h"
#include "services/BackendClient.h"

namespace {
// The client to send a coin change to, or null when offline or not logged in.
BackendClient* ReachableClient() {
    if (Device::InternetReachability() == NetworkReachability::NotReachable) return nullptr;
    BackendClient* client = BackendClient::Current();
    return client && client->IsClientLoggedIn() ? client : nullptr;
}
}  // namespace

void PlayfabCoinSystem::Awake() { KeepSingleInstance(instance, this); }

void PlayfabCoinSystem::AddCoinInServer(int coinAmount) {
    BackendClient* client = ReachableClient();
    if (!client) return;
    // The third field is the direction: true adds, while DeductCoinInServer sends the amount
    // unnegated with false.
    client->ChangeUserVirtualCurrency(
        {"GD", coinAmount, true, BackendClient::NewChangeKey()}, [](const ModifyCurrencyResult&) { Log::Info("Coin Successfully Added In Server"); },
        [](const BackendError&) { Log::Warning("Error In Adding Coin In Server"); });
}

void PlayfabCoinSystem::DeductCoinInServer(int coinAmount) {
    BackendClient* client = ReachableClient();
    if (!client) return;
    client->ChangeUserVirtualCurrency(
        {"GD", coinAmount, false, BackendClient::NewChangeKey()}, [](const ModifyCurrencyResult&) { Log::Info("Coin Successfully Deduct In Server"); },
        [](const BackendError&) { Log::Warning("Error In Deducting Coin In Server"); });
}
