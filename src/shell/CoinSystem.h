#pragma once
#include <string>

#include "platform/Component.h"
#include "platform/Event.h"

// The device coin balance under "CoinKey", reconciled with the back-end's "GD"
// balance after login. One live instance per run.
class CoinSystem : public Component {
public:
    static inline Ref<CoinSystem> instance;
    // Coins paid for a match the human wins.
    static constexpr int MatchWinPrize = 400;
    // Raised with the balance after a reconciliation.
    static inline StaticEvent<int> ChangeCoinInUIEvent;

    // Becomes the kept instance (or destroys its duplicate object), then loads the balance.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    int GetCurrentBalance() const { return currentBalance; }
    // With saveLocally adds to the stored balance; always forwards to the back-end.
    void AddCoin(int coin, bool saveLocally);
    // Subtracts (no lower bound), stores, and forwards to the back-end.
    void DeductCoin(int coin);
    // Reconciles with the back-end balance: both settle on the higher one.
    void SetCurrentBalance(int coinAmount);

private:
    void GettingDataFromPreferences();
    std::string CoinKey = "CoinKey";
    int currentBalance = 2000;
};
