#pragma once
#include <string>

#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/Event.h"

struct LoginResult;
struct BackendError;

// The app's back-end account, bound to the device identifier: logs in at start
// (retrying every 5 seconds while online; offline, once the network is back),
// hands the "GD" balance to the wallet and decides on the daily bonus from the
// player data. One live instance per run.
class BackendAccount : public Component {
public:
    static Ref<BackendAccount>& instance() { return AppContext::Current().Part<Ref<BackendAccount>>(); }
    // Raised with the account's "GD" balance.
    static inline StaticEvent<int> GetAllVirtualCurrencyEvent;

    void Awake() override;
    // Logs in (the surviving instance only).
    void Start() override;
    // Starts a login with the device identifier, creating the account if needed.
    void LoginWithDeviceId();
    // Reads the inventory and raises GetAllVirtualCurrencyEvent with "GD".
    static void GetAllVirtualCurrency();
    // Stores day under the player data key "DailyBonus".
    void SetDailyBonusData(const std::string& day);

    const std::string& PlayerId() const { return playerId; }
    // True while a login that failed offline waits for the network to return.
    bool HasGivenUp() const { return gaveUp; }
    // How often a login waiting for the network looks at the reachability.
    static constexpr double NetworkCheckSeconds = 2;
    // True once the start-up's answers are in: the first login failed, or it
    // succeeded and both the balance and the player data (the bonus check) were
    // answered. The lobby takes no match click before.
    bool IsStartupSettled() const { return startupSettled; }
    // Counts one answer of the start-up after a successful login.
    void NoteStartupAnswer();

    // Reads the inventory like GetAllVirtualCurrency; countsForStartup: one of the
    // start-up's answers.
    static void ReadBalance(bool countsForStartup);
    // Balance reads of this run not answered yet.
    int BalanceReadsInFlight() const { return balanceReadsInFlight; }

private:
    void GetUserData(const std::string& playerId);
    void OnLoginSuccess(const LoginResult& result);
    void OnLoginFailure(const BackendError& error);
    void WaitForNetwork();
    int balanceReadsInFlight = 0;
    std::string playerId;
    bool gaveUp = false;
    bool startupSettled = false;
    int startupAnswersDue = 0;
};
