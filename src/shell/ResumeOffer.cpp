/*
 * Reads the saved match journal when the lobby starts and settles what it still owes. A finished
 * match gets its prize and no offer; an unfinished one has its entry fee settled and is then
 * offered. Resuming hands the journal to MatchJournal and loads the table scene.
 */
#include "ResumeOffer.h"

#include "AudioManager.h"
#include "CoinLedger.h"
#include "CoinSystem.h"
#include "LobbyUiManager.h"
#include "SceneLoader.h"
#include "SceneNames.h"
#include "UiAudioClips.h"
#include "platform/FloatText.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"
#include "platform/VariantPref.h"

namespace {
std::string Points(float value) { return FloatText::Shortest(value); }
}  // namespace

void ResumeOffer::Awake() {
    if (!instance()) instance() = this;
}

void ResumeOffer::Start() {
    if (offer) offer->SetActive(false);
    MatchJournal::Loaded loaded = MatchJournal::Load();
    if (loaded.status != MatchJournal::Status::Ok) return;
    journal = std::move(loaded.data);
    if (journal.finished) {
        CoinSystem* wallet = CoinSystem::instance().get();
        // SettlePrize makes the payment through the callback, which takes its own copy of the id;
        // the lobby's figure is refreshed only when it returns true.
        if (wallet && MatchJournal::SettlePrize(journal, wallet->GetCurrentBalance(),
                                                [wallet, id = journal.id](int prize) { wallet->AddCoin(prize, true, CoinLedger::Prize, id); })) {
            Log::Info("Prize of the last match paid");
            if (LobbyUiManager* lobby = LobbyUiManager::instance().get()) lobby->SetCoinAmountInUi(wallet->GetCurrentBalance());
        }
        return;
    }
    if (CoinSystem* wallet = CoinSystem::instance().get();
        wallet && MatchJournal::SettleFee(journal, wallet->GetCurrentBalance(),
                                          [wallet, id = journal.id](int fee) { wallet->DeductCoin(fee, id); })) {
        Log::Info("Entry fee of the unfinished match charged");
        if (LobbyUiManager* lobby = LobbyUiManager::instance().get()) lobby->SetCoinAmountInUi(wallet->GetCurrentBalance());
    }
    // Set even when no fee was charged now; OnResumeButtonClick does nothing without it.
    offered = true;
    if (detailText) detailText->text = Describe(journal);
    if (offer) offer->SetActive(true);
}

std::string ResumeOffer::Describe(const MatchJournalData& j) {
    std::string text = j.daily.empty() ? "" : "Daily deal, ";
    text += j.isCallBreak() ? "Call Break" : "Call Bridge";
    // A journal with round 0 reads as round 1.
    const int round = std::max(1, j.round);
    text += ", round " + std::to_string(round);
    if (j.isCallBreak()) text += " of 5";
    text += ", your score " + Points(j.totals.empty() ? 0.0f : j.totals[0]);
    return text;
}

void ResumeOffer::OnResumeButtonClick() {
    if (!offered) return;
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    // Cleared before loading, so a second click cannot request the match again.
    offered = false;
    // The preference is true for Call Bridge and false for Call Break.
    VariantPref::Set(!journal.isCallBreak());
    // Must come before the scene loads: RandomBotProfileGenerator::Awake looks for the pending
    // resume to restore the opponents.
    MatchJournal::RequestResume(journal);
    if (auto* loader = SceneLoader::instance().get()) loader->LoadGameScene(SceneNames::CallbreakScene);
}
