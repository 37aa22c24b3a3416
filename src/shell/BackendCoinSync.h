#pragma once
#include <string>

#include "platform/AppContext.h"
#include "platform/Component.h"

struct BackendError;
struct CoinLedgerEntry;
struct ModifyCurrencyResult;

// Sends the coin ledger to the back-end: its changes in order, each under its key,
// whenever the account is logged in and reachable. One live instance per run.
class BackendCoinSync : public Component {
public:
    static Ref<BackendCoinSync>& instance() { return AppContext::Current().Part<Ref<BackendCoinSync>>(); }
    // Seconds between tries while a change cannot be sent.
    static constexpr double RetrySeconds = 5;

    void Awake() override;

    // Sends the ledger's oldest change unless one is on its way. An acknowledged
    // change leaves the ledger (CoinSystem::OnChangeAcknowledged) and the next one
    // follows; a failed one is tried again after RetrySeconds, and one the back-end
    // refuses as invalid is dropped with an error in the log. Does nothing until
    // the account is logged in (the login sends the ledger).
    void SendLedger();
    // Once the ledger is empty, reads the back-end's balance again, so that the
    // wallet reconciles with a balance that holds every change.
    void ReconcileWhenSent();
    // Changes acknowledged this run: a balance read before the last of them may lack it.
    int Acknowledged() const { return acknowledged; }
    bool IsSending() const { return sending; }
    // True while a reconciliation waits for the ledger to empty.
    bool IsReconcilePending() const { return reconcileAfter; }

private:
    void OnSent(const CoinLedgerEntry& entry, const ModifyCurrencyResult& result);
    void OnFailed(const CoinLedgerEntry& entry, const BackendError& error);
    void RetryLater();

    bool sending = false;
    bool reconcileAfter = false;
    int acknowledged = 0;
};
