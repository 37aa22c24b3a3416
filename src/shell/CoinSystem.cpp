#include "CoinSystem.h"

#include "PlayfabCoinSystem.h"
#include "PlayfabSystem.h"
#include "platform/Engine.h"
#include "platform/KeptInstance.h"
#include "platform/Prefs.h"

#include <climits>
#include <cstdint>

namespace {
// Balances stop at the 32-bit limits instead of wrapping.
int Saturated(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
}  // namespace

void CoinSystem::Awake() {
    KeepSingleInstance(instance, this);
    GettingDataFromPreferences();
}

void CoinSystem::OnEnable() { PlayfabSystem::GetAllVirtualCurrencyEvent.Subscribe(this, &CoinSystem::SetCurrentBalance); }

void CoinSystem::OnDisable() {
    PlayfabSystem::GetAllVirtualCurrencyEvent.Unsubscribe(this, &CoinSystem::SetCurrentBalance);
}

void CoinSystem::GettingDataFromPreferences() {
    if (!Prefs::HasKey(CoinKey))
        Prefs::SetInt(CoinKey, currentBalance);
    else
        currentBalance = Prefs::GetInt(CoinKey);
}

void CoinSystem::AddCoin(int coin, bool saveLocally) {
    if (saveLocally) {
        currentBalance = Saturated(int64_t{currentBalance} + coin);
        Prefs::SetInt(CoinKey, currentBalance);
    }
    if (auto* server = PlayfabCoinSystem::instance.get()) server->AddCoinInServer(coin);
}

void CoinSystem::DeductCoin(int coin) {
    currentBalance = Saturated(int64_t{currentBalance} - coin);
    Prefs::SetInt(CoinKey, currentBalance);
    if (auto* server = PlayfabCoinSystem::instance.get()) server->DeductCoinInServer(coin);
}

void CoinSystem::SetCurrentBalance(int coinAmount) {
    if (Prefs::HasKey(CoinKey)) {
        currentBalance = Prefs::GetInt(CoinKey);
        const int64_t difference = int64_t{currentBalance} - coinAmount;
        if (difference >= 1) {
            AddCoin(Saturated(difference), false);
        } else if (difference < 0) {
            currentBalance = coinAmount;
            Prefs::SetInt(CoinKey, currentBalance);
        }
    } else {
        currentBalance = coinAmount;
        Prefs::SetInt(CoinKey, currentBalance);
    }
    if (ChangeCoinInUIEvent.HasSubscribers()) ChangeCoinInUIEvent.Raise(currentBalance);
}
