/*
 * Logs in with the device identifier, then starts two reads whose answers settle the start-up: the
 * balance, raised as an event, and the player data, which decides whether the daily bonus panel
 * shows. A failed login is tried again after a delay or once the network is back. Answers come
 * later, so the callbacks hold a Ref or look up the live instance again instead of relying on
 * this. Once startupSettled is true it stays true.
 */
#include "BackendAccount.h"

#include <charconv>
#include <optional>

#include "BackendCoinSync.h"
#include "DailyBonus.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/KeptInstance.h"
#include "platform/Log.h"
#include "services/BackendClient.h"

namespace {
// The decimal day in text, or nullopt when the text is not a decimal integer.
std::optional<int> ParseDay(const std::string& text) {
    int day = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), day);
    // from_chars stops at the first character that does not fit: "12a" yields 12 with end at the
    // "a", so the end test rejects it. "-3" is accepted, and a number too large for int fails
    // through ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return day;
}

void DecideDailyBonus(const UserDataResult& result) {
    Log::Info("Got daily bonus user data:");
    DailyBonus* bonus = DailyBonus::instance().get();
    if (!bonus) {
        Log::Info("No daily bonus panel is live; the player data answer is ignored");
        return;
    }
    // A player with no stored day is offered the bonus; this test also keeps at() below from
    // throwing.
    if (!result.data || result.data->count("DailyBonus") == 0) return bonus->ShowDailyBonusPanel();
    const std::string& value = result.data->at("DailyBonus").value;
    const std::optional<int> day = ParseDay(value);
    if (!day) {
        Log::Error("DailyBonus value \"" + value + "\" is not a decimal day; the bonus is offered");
        return bonus->ShowDailyBonusPanel();
    }
    Log::Info("Server Value " + std::to_string(*day));
    if (!bonus->IsDailyBonusAvailable(*day)) return;
    bonus->ShowDailyBonusPanel();
}
}  // namespace

void BackendAccount::Awake() { KeepSingleInstance(instance(), this); }

void BackendAccount::Start() {
    if (instance().get() != this) return;  // a duplicate waiting for its destruction
    LoginWithDeviceId();
}

void BackendAccount::LoginWithDeviceId() {
    Ref<BackendAccount> self(this);
    BackendClient::Current()->LoginWithCustomId(
        Device::UniqueIdentifier(), true,
        [self](const LoginResult& result) {
            if (auto* s = self.get()) s->OnLoginSuccess(result);
        },
        [self](const BackendError& error) {
            if (auto* s = self.get()) s->OnLoginFailure(error);
        });
}

void BackendAccount::NoteStartupAnswer() {
    // With 2 due, the first answer leaves 1 and the second reaches 0 and settles. Answers that
    // arrive with nothing due are ignored.
    if (startupAnswersDue > 0 && --startupAnswersDue == 0) startupSettled = true;
}

void BackendAccount::OnLoginSuccess(const LoginResult& result) {
    playerId = result.playerId;
    // Set before the reads start, since an answer counted at 0 would be lost. After a failed first
    // login the start-up is already settled and nothing is due.
    if (!startupSettled) startupAnswersDue = 2;
    GetAllVirtualCurrency();
    GetUserData(playerId);
    if (auto* coins = BackendCoinSync::instance().get()) coins->SendLedger();
    Log::Info("Login Success With Device Id");
}

void BackendAccount::OnLoginFailure(const BackendError&) {
    startupSettled = true;  // later retries may still log in and offer the bonus then
    if (Device::InternetReachability() != NetworkReachability::NotReachable) {
        Invoke("LoginWithDeviceId", 5, [this] { LoginWithDeviceId(); });
        return;
    }
    // Offline: no more attempts until the network is back (the page's "online", an
    // interface up again), then a login, which offers the bonus and drains the ledger.
    gaveUp = true;
    WaitForNetwork();
}

// Each check that finds no network schedules the next by calling this again. The first that finds
// one ends the chain with a login, whose failure can start it anew through OnLoginFailure.
void BackendAccount::WaitForNetwork() {
    Invoke("WaitForNetwork", NetworkCheckSeconds, [this] {
        if (Device::InternetReachability() == NetworkReachability::NotReachable) return WaitForNetwork();
        gaveUp = false;
        LoginWithDeviceId();
    });
}

void BackendAccount::GetAllVirtualCurrency() { ReadBalance(true); }

void BackendAccount::ReadBalance(bool countsForStartup) {
    // A balance read before a ledger change was acknowledged may lack that change
    // (answers can pass each other): such a balance is read again.
    auto* coins = BackendCoinSync::instance().get();
    const int acknowledged = coins ? coins->Acknowledged() : 0;
    if (auto* s = instance().get()) ++s->balanceReadsInFlight;
    BackendClient::Current()->GetUserInventory(
        [acknowledged, countsForStartup](const InventoryResult& result) {
            // The live instance may not be the one that counted this read, so the test keeps its
            // count from going below 0.
            if (auto* s = instance().get(); s && s->balanceReadsInFlight > 0) --s->balanceReadsInFlight;
            // Counted before the checks below, so an answer without a "GD" balance still settles
            // the start-up.
            if (auto* s = instance().get(); s && countsForStartup) s->NoteStartupAnswer();
            if (!result.virtualCurrency) return;
            auto it = result.virtualCurrency->find("GD");
            if (it == result.virtualCurrency->end()) return;
            auto* coins = BackendCoinSync::instance().get();
            // If the count was 3 when the read began and is 4 now, this balance is discarded. The
            // new read passes false because this answer has already been counted for the start-up.
            if (coins && coins->Acknowledged() != acknowledged) return ReadBalance(false);
            if (GetAllVirtualCurrencyEvent.HasSubscribers()) GetAllVirtualCurrencyEvent.Raise(it->second);
        },
        [countsForStartup](const BackendError&) {
            if (auto* s = instance().get(); s && s->balanceReadsInFlight > 0) --s->balanceReadsInFlight;
            if (auto* s = instance().get(); s && countsForStartup) s->NoteStartupAnswer();
            Log::Info("Error Getting Virtual Currency");
        });
}

void BackendAccount::GetUserData(const std::string& playerId) {
    BackendClient::Current()->GetUserData(
        playerId,
        [](const UserDataResult& result) {
            DecideDailyBonus(result);
            // Counted after the bonus decision, so the start-up does not settle before the panel
            // has been asked for.
            if (auto* s = instance().get()) s->NoteStartupAnswer();
        },
        [](const BackendError& error) {
            if (auto* s = instance().get()) s->NoteStartupAnswer();
            Log::Info("Got error retrieving user data:");
            Log::Info(error.ErrorReport());
        });
}

void BackendAccount::SetDailyBonusData(const std::string& day) {
    BackendClient::Current()->UpdateUserData(
        {{"DailyBonus", day}},
        [](const UpdateUserDataResult&) { Log::Info("Successfully updated user daily bonus data"); },
        [](const BackendError& error) {
            Log::Info("Got error setting user daily bonus data");
            Log::Info(error.ErrorReport());
        });
}
