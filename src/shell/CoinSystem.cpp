/*
 * Holds the coin balance in memory and in the preferences. The player's own changes go through
 * Record, which stores the balance with a ledger entry and then has BackendCoinSync send it. The
 * back-end's side arrives as a balance read (SetCurrentBalance, subscribed while the component is
 * enabled), as an acknowledged change, or as a change the server made itself. The last two adopt
 * the server's balance only when the stored account mark matches the logged-in account, and only
 * SetCurrentBalance writes that mark.
 */
#include "CoinSystem.h"

#include "BackendAccount.h"
#include "BackendCoinSync.h"
#include "CoinLedger.h"
#include "platform/Engine.h"
#include "platform/KeptInstance.h"
#include "platform/Log.h"
#include "platform/Prefs.h"

#include <climits>
#include <cstdint>
#include <map>
#include <optional>

namespace {
// Balances stop at the 32-bit limits instead of wrapping.
int Saturated(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
}  // namespace

void CoinSystem::Awake() {
    KeepSingleInstance(instance(), this);
    GettingDataFromPreferences();
}

void CoinSystem::OnEnable() { BackendAccount::GetAllVirtualCurrencyEvent.Subscribe(this, &CoinSystem::SetCurrentBalance); }

void CoinSystem::OnDisable() {
    BackendAccount::GetAllVirtualCurrencyEvent.Unsubscribe(this, &CoinSystem::SetCurrentBalance);
}

// The first run writes out the starting balance of 2000. From then on the key exists, and
// SetCurrentBalance compares the two balances instead of simply taking the back-end's.
void CoinSystem::GettingDataFromPreferences() {
    if (!Prefs::HasKey(CoinKey))
        Prefs::SetInt(CoinKey, currentBalance);
    else
        currentBalance = Prefs::GetInt(CoinKey);
}

std::optional<int> CoinSystem::AccountMark() {
    const BackendAccount* account = BackendAccount::instance().get();
    if (!account || account->PlayerId().empty()) return std::nullopt;
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : account->PlayerId()) hash = (hash ^ c) * 16777619u;
    // Dropping the top bit keeps the mark within the non-negative range of an int, the type the
    // preferences store.
    return static_cast<int>(hash & 0x7fffffffu);
}

void CoinSystem::Record(const char* kind, int amount, const std::string& matchId) {
    // Widened before the addition, so that a sum past the int range reaches Saturated intact.
    currentBalance = Saturated(int64_t{currentBalance} + amount);
    // A change of zero gives the back-end nothing to apply, so the balance is stored without a
    // ledger entry.
    if (amount == 0) return Prefs::SetInt(CoinKey, currentBalance);
    CoinLedger::Record(kind, amount, matchId, {{CoinKey, currentBalance}});
    // Sending comes after the durable write: if the run ends in between, the entry is still in the
    // ledger.
    if (auto* server = BackendCoinSync::instance().get()) server->SendLedger();
}

void CoinSystem::AddCoin(int coin, bool saveLocally, const char* kind, const std::string& matchId) {
    if (saveLocally) return Record(kind, coin, matchId);
    if (coin == 0) return;
    CoinLedger::Record(CoinLedger::Surplus, coin, "", {});
    if (auto* server = BackendCoinSync::instance().get()) server->SendLedger();
}

void CoinSystem::DeductCoin(int coin, const std::string& matchId) {
    // Negating INT_MIN would overflow an int, so the largest int stands in for it.
    Record(CoinLedger::Fee, coin == INT_MIN ? INT_MAX : -coin, matchId);
}

void CoinSystem::SetCurrentBalance(int coinAmount) {
    // A waiting change would be counted twice. With a prize of 400 unsent, 2400 here against 2000
    // there would look like a surplus of 400, and the coins would go out once as the prize and
    // once as the surplus.
    if (!CoinLedger::Empty()) {
        Log::Info("Reconciliation waits until the coin changes made on this device reach the back-end");
        if (auto* server = BackendCoinSync::instance().get()) server->ReconcileWhenSent();
        return;
    }
    const std::optional<int> mark = AccountMark();
    std::map<std::string, int> marked;
    // The mark is added only when it changes, so a reconciliation that finds everything equal
    // writes nothing.
    if (mark && (!Prefs::HasKey(SyncedAccountKey) || Prefs::GetInt(SyncedAccountKey) != *mark))
        marked[SyncedAccountKey] = *mark;
    if (Prefs::HasKey(CoinKey)) {
        currentBalance = Prefs::GetInt(CoinKey);
        // With 2500 here and 2000 there, 500 goes out as a surplus and the device keeps 2500. With
        // 1800 here, the device takes 2000 and the ledger stays empty.
        const int64_t difference = int64_t{currentBalance} - coinAmount;
        if (difference < 0) {
            currentBalance = coinAmount;
            marked[CoinKey] = currentBalance;
        }
        if (difference >= 1) {
            // The surplus goes out through the ledger, recorded with the mark in one write.
            CoinLedger::Record(CoinLedger::Surplus, Saturated(difference), "", marked);
            if (auto* server = BackendCoinSync::instance().get()) server->SendLedger();
        } else if (!marked.empty()) {
            Prefs::Update(marked);
        }
    } else {
        currentBalance = coinAmount;
        marked[CoinKey] = currentBalance;
        Prefs::Update(marked);
    }
    if (ChangeCoinInUIEvent.HasSubscribers()) ChangeCoinInUIEvent.Raise(currentBalance);
}

void CoinSystem::OnChangeAcknowledged(const CoinLedgerEntry& entry, int backendBalance) {
    const std::optional<int> mark = AccountMark();
    const bool inStep = mark && Prefs::HasKey(SyncedAccountKey) && Prefs::GetInt(SyncedAccountKey) == *mark;
    // Before the first reconciliation with this account the device may hold coins the back-end
    // lacks; taking its balance here would lose them.
    if (!inStep) return CoinLedger::Remove(entry);
    const int before = currentBalance;
    // The entry is still in the ledger, so PendingSum includes it and its amount is taken out
    // again. For a fee of -400 answered with 1600 while a bonus of 1000 waits: 1600 + 600 + 400 =
    // 2600, which is 1600 plus the bonus.
    currentBalance = Saturated(int64_t{backendBalance} + CoinLedger::PendingSum() - entry.amount);
    CoinLedger::Remove(entry, {{CoinKey, currentBalance}});
    if (currentBalance != before && ChangeCoinInUIEvent.HasSubscribers()) ChangeCoinInUIEvent.Raise(currentBalance);
}

void CoinSystem::TakeServerChange(int change, int64_t serverBalance) {
    const std::optional<int> mark = AccountMark();
    const bool inStep = mark && Prefs::HasKey(SyncedAccountKey) && Prefs::GetInt(SyncedAccountKey) == *mark;
    const int before = currentBalance;
    // While changes wait, the server's balance may lack them, so only the difference is applied to
    // the device's own balance.
    currentBalance = inStep && CoinLedger::Empty() ? Saturated(serverBalance) : Saturated(int64_t{currentBalance} + change);
    Prefs::SetInt(CoinKey, currentBalance);
    if (currentBalance != before && ChangeCoinInUIEvent.HasSubscribers()) ChangeCoinInUIEvent.Raise(currentBalance);
}
