/*
 * Sends the coin ledger to the back-end one entry at a time. SendLedger takes the entry
 * CoinLedger::Oldest gives and sets the sending flag; OnSent or OnFailed clears it and goes on
 * with the ledger at once or after a delay. When the ledger is empty the chain ends, with a
 * balance read if ReconcileWhenSent asked for one.
 */
#include "BackendCoinSync.h"

#include <climits>
#include <optional>

#include "BackendAccount.h"
#include "CoinLedger.h"
#include "CoinSystem.h"
#include "MatchJournal.h"
#include "platform/Device.h"
#include "platform/KeptInstance.h"
#include "platform/Log.h"
#include "services/BackendClient.h"

namespace {
std::string Describe(const CoinLedgerEntry& entry) {
    std::string text = entry.kind + " of " + std::to_string(entry.amount);
    if (!entry.matchId.empty()) text += " (match " + entry.matchId + ")";
    return text;
}
}  // namespace

void BackendCoinSync::Awake() { KeepSingleInstance(instance(), this); }

void BackendCoinSync::SendLedger() {
    if (instance().get() != this || sending) return;
    const std::optional<CoinLedgerEntry> entry = CoinLedger::Oldest();
    if (!entry) {
        // Waits for an empty ledger, so the balance is not read while changes are still to be
        // sent.
        if (reconcileAfter) {
            reconcileAfter = false;
            BackendAccount::ReadBalance(false);
        }
        return;
    }
    BackendClient* client = BackendClient::Current();
    if (!client || !client->IsClientLoggedIn()) return;  // the next login sends it
    if (Device::InternetReachability() == NetworkReachability::NotReachable) return RetryLater();
    sending = true;
    CancelInvoke("SendLedger");
    const bool add = entry->amount >= 0;
    // An amount of -50 goes out as 50 with add false. INT_MIN has no positive int counterpart and
    // negating it would overflow, so INT_MAX is used.
    const int magnitude = add ? entry->amount : (entry->amount == INT_MIN ? INT_MAX : -entry->amount);
    Ref<BackendCoinSync> self(this);
    client->ChangeUserVirtualCurrency(
        {"GD", magnitude, add, entry->key},
        [self, sent = *entry](const ModifyCurrencyResult& result) {
            if (auto* s = self.get()) s->OnSent(sent, result);
        },
        [self, sent = *entry](const BackendError& error) {
            if (auto* s = self.get()) s->OnFailed(sent, error);
        });
}

void BackendCoinSync::OnSent(const CoinLedgerEntry& entry, const ModifyCurrencyResult& result) {
    sending = false;
    // Raised before anything else is sent, so a ReadBalance still in flight sees a different count
    // and reads again.
    ++acknowledged;
    // The back-end holds the change from here on; a kill before the removal sends it
    // again under its key, which the back-end answers without applying it twice.
    if (MatchJournal::AfterDurableStep()) MatchJournal::AfterDurableStep()();
    if (CoinSystem* wallet = CoinSystem::instance().get())
        wallet->OnChangeAcknowledged(entry, result.balance);
    else
        CoinLedger::Remove(entry);
    Log::Info(entry.amount >= 0 ? "Coin Successfully Added In Server" : "Coin Successfully Deduct In Server");
    SendLedger();
}

void BackendCoinSync::OnFailed(const CoinLedgerEntry& entry, const BackendError& error) {
    sending = false;
    if (error.code == BackendError::InvalidParams) {
        // The back-end will never take it: keeping it would hold every later change back.
        Log::Error("Coin change refused by the back-end and dropped: " + Describe(entry) + ": " + error.message);
        CoinLedger::Remove(entry);
        return SendLedger();
    }
    Log::Warning(entry.amount >= 0 ? "Error In Adding Coin In Server" : "Error In Deducting Coin In Server");
    Log::Info("Coin change kept for a later try: " + Describe(entry) + ": " + error.message);
    RetryLater();
}

void BackendCoinSync::RetryLater() {
    // A retry already waiting is kept, so repeated calls do not stack up.
    if (!IsInvoking("SendLedger")) Invoke("SendLedger", RetrySeconds, [this] { SendLedger(); });
}

void BackendCoinSync::ReconcileWhenSent() {
    // Set first: with an empty ledger SendLedger reads the balance at once, and with a request in
    // flight it returns and the flag waits for a later call.
    reconcileAfter = true;
    SendLedger();
}
