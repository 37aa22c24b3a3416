/*
 * Turns a tap on a match button into a journalled, paid match and keeps the lobby's texts current.
 * A tap goes through StartMatch, which either calls BeginMatch at once or, while the start-up is
 * unsettled, parks the match in waiting for Update to pick up. BeginMatch leaves the journal and
 * the fee taken for the table scene, then asks for that scene.
 */
#include "LobbyUiManager.h"

#include "AdManager.h"
#include "AnalyticManager.h"
#include "AudioManager.h"
#include "BackendAccount.h"
#include "CoinSystem.h"
#include "DailyBonus.h"
#include "EventNames.h"
#include "GameBackPanel.h"
#include "MatchJournal.h"
#include "PanelStack.h"
#include "SceneLoader.h"
#include "SceneNames.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Ui.h"
#include "platform/VariantPref.h"

namespace {
constexpr int EntryFee = 100;
}

void LobbyUiManager::Awake() {
    if (!instance()) instance() = this;
}

void LobbyUiManager::Start() {
    startedAt = Engine::Time();
    if (auto* ads = AdManager::instance().get()) ads->DestroyBannerAd();
    if (auto* wallet = CoinSystem::instance().get()) SetCoinAmountInUi(wallet->GetCurrentBalance());
}

void LobbyUiManager::OnEnable() { CoinSystem::ChangeCoinInUIEvent.Subscribe(this, &LobbyUiManager::SetCoinAmountInUi); }

void LobbyUiManager::OnDisable() {
    CoinSystem::ChangeCoinInUIEvent.Unsubscribe(this, &LobbyUiManager::SetCoinAmountInUi);
}

void LobbyUiManager::Update() {
    if (waiting && IsStartupSettled()) {
        // Copied and cleared before anything else, so a match dropped for the bonus is not tried
        // again on the next frame.
        const WaitingMatch match = *waiting;
        waiting.reset();
        if (DailyBonus* bonus = DailyBonus::instance().get(); bonus && bonus->IsShown())
            Log::Info("Match tap dropped: the daily bonus opened first");  // the panel is the sign
        else
            BeginMatch(match.eventName, match.isCallBreak);
    }
    ShowReadiness();
    if (Input::GetKeyDown(KeyCode::Escape)) PanelStack::BackKey();
}

void LobbyUiManager::OnCallbreakButtonClick() { StartMatch(EventNames::CallbreakMatchStart, 0); }

void LobbyUiManager::OnCallBridgeButtonClick() { StartMatch(EventNames::CallbridgeMatchStart, 1); }

bool LobbyUiManager::IsStartupSettled() {
    // No account service (tests of the lobby alone): nothing to wait for.
    BackendAccount* account = BackendAccount::instance().get();
    // With startedAt at 4, the limit of 10 lets matches start once the clock passes 14, answer or
    // not.
    return !account || account->IsStartupSettled() || Engine::Time() - startedAt > StartupWaitLimit;
}

void LobbyUiManager::ShowReadiness() {
    const bool settled = IsStartupSettled();
    for (auto [text, isCallBreak] : {std::pair{callBreakFeeText, 0}, std::pair{callBridgeFeeText, 1}}) {
        if (!text) continue;
        const char* line = settled ? FeeLine : waiting && waiting->isCallBreak == isCallBreak ? StartsSoonLine
                                                                                               : GettingReadyLine;
        if (text->text != line) text->text = line;
    }
}

void LobbyUiManager::StartMatch(const std::string& eventName, int isCallBreak) {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    // Until the login and the bonus check have answered, leaving the lobby would
    // leave the bonus undecided: the match waits for them.
    if (!IsStartupSettled()) {
        if (!waiting) Log::Info("Match tap taken: the match starts once the lobby is ready");
        // A second tap replaces the first: Call Break and then Call Bridge leaves only Call Bridge
        // waiting.
        waiting = WaitingMatch{eventName, isCallBreak};
        ShowReadiness();
        return;
    }
    // The start-up may settle between two frames; a match left here would be started a second time
    // by the next Update.
    waiting.reset();
    BeginMatch(eventName, isCallBreak);
}

void LobbyUiManager::BeginMatch(const std::string& eventName, int isCallBreak) {
    if (auto* analytics = AnalyticManager::instance().get()) analytics->LogEvent(eventName);
    VariantPref::Set(isCallBreak != 0);
    // A new match replaces an unfinished one. Its journal is written before the fee
    // is charged, so a kill in between neither loses the match nor charges twice.
    MatchJournal::Discard();
    MatchJournal::PendingResume().reset();
    MatchJournalData journal;
    journal.id = MatchJournal::NewMatchId();
    journal.variant = isCallBreak == 0 ? "callbreak" : "callbridge";
    auto* wallet = CoinSystem::instance().get();
    if (wallet) {
        journal.fee = EntryFee;
        // SettleFee compares this with the device balance after a kill: noted 500 and still 500
        // means the fee is due, 400 means it was taken.
        journal.feeBalanceBefore = wallet->GetCurrentBalance();
        journal.feePaid = false;
    }
    MatchJournal::Save(journal);
    if (wallet) wallet->DeductCoin(EntryFee, journal.id);
    if (wallet) {
        journal.feePaid = true;
        MatchJournal::Save(journal);
    }
    // Without a wallet nothing was charged, and the 0 also overwrites a fee left from an earlier
    // match.
    PaidEntryFee() = wallet ? EntryFee : 0;
    // Comes after feePaid is settled, so the copy handed over does not ask for the fee again. It
    // must be in place before the scene loads.
    MatchJournal::RequestResume(journal);
    if (auto* loader = SceneLoader::instance().get()) loader->LoadGameScene(SceneNames::CallbreakScene);
}

void LobbyUiManager::SetCoinAmountInUi(int coinAmount) {
    auto* wallet = CoinSystem::instance().get();
    // The carried amount serves only when there is no wallet to ask.
    if (coinText) coinText->text = std::to_string(wallet ? wallet->GetCurrentBalance() : coinAmount);
}
