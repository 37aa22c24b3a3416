#pragma once
#include <optional>
#include <string>

#include "CoinLedger.h"
#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/Event.h"

// The device coin balance under "CoinKey", reconciled with the back-end's "GD"
// balance after login. The player's own changes (fee, prize, daily bonus) go to
// the coin ledger together with the balance they leave, in one durable write, and
// from there to the back-end (BackendCoinSync). One live instance per run.
class CoinSystem : public Component {
public:
    static Ref<CoinSystem>& instance() { return AppContext::Current().Part<Ref<CoinSystem>>(); }
    // Coins paid for a match the human wins.
    static constexpr int MatchWinPrize = 400;
    // Raised with the balance after a reconciliation.
    static inline StaticEvent<int> ChangeCoinInUIEvent;
    // The account (a 32-bit hash of its player id) the device balance was last
    // reconciled with: from then on the back-end's answers keep the two in step.
    static constexpr const char* SyncedAccountKey = "CoinSyncedAccount";

    // Becomes the kept instance (or destroys its duplicate object), then loads the balance.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    int GetCurrentBalance() const { return currentBalance; }
    // With saveLocally adds to the stored balance and records the change (of kind,
    // for matchId) in the ledger, which sends it. Without, the balance stays and
    // only the back-end is to receive the coins (the reconciliation's surplus, sent
    // through the ledger as well).
    void AddCoin(int coin, bool saveLocally, const char* kind = CoinLedger::Prize, const std::string& matchId = "");
    // Subtracts the entry fee (no lower bound), stores and records it like AddCoin.
    void DeductCoin(int coin, const std::string& matchId = "");
    // Reconciles with the back-end balance: both settle on the higher one. Only with
    // an empty ledger: while changes wait to be sent nothing is reconciled, and the
    // balance is read again once they are all acknowledged.
    void SetCurrentBalance(int coinAmount);
    // The back-end applied entry and answered with its balance after it: the entry
    // leaves the ledger. When the device balance was reconciled with this account
    // before, it becomes that balance plus the changes still waiting, in the same
    // write (so what another device did on the account counts here too); otherwise
    // it stands until the next reconciliation.
    void OnChangeAcknowledged(const CoinLedgerEntry& entry, int backendBalance);

    // The server changed the account's balance itself (an online table's fee or
    // prize) and answered with the balance it left: the device balance takes the same
    // change, outside the ledger (nothing to send); when it was reconciled with this
    // account and no change waits, it becomes the server's balance.
    void TakeServerChange(int change, int64_t serverBalance);

private:
    void GettingDataFromPreferences();
    void Record(const char* kind, int amount, const std::string& matchId);
    // The hash of the logged-in account under SyncedAccountKey; nullopt before login.
    static std::optional<int> AccountMark();
    std::string CoinKey = "CoinKey";
    int currentBalance = 2000;
};
