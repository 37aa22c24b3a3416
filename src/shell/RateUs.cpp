/*
 * Decides at start whether to ask for a rating and keeps the state in two preferences: the balance
 * to pass and whether the asking is over. YES ends it once the store page opens; NO, or the back
 * key, raises the balance needed.
 */
#include "RateUs.h"

#include <climits>

#include "AudioManager.h"
#include "CoinSystem.h"
#include "PanelStack.h"
#include "platform/Config.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"

namespace {
constexpr int FirstThreshold = 4000;
// Refusals move the threshold from 4000 to 7500, then 11000.
constexpr int ThresholdStep = 3500;
}  // namespace

RateUs::RateUs() : gameUrl(Config::GetString("store.pageUrl")) {}

void RateUs::Start() {
    if (!Prefs::HasKey(rateUsFlagKey)) Prefs::SetInt(rateUsFlagKey, FirstThreshold);
    if (!Prefs::HasKey(rateUsDoneKey)) Prefs::SetInt(rateUsDoneKey, 0);
    ShowRateUsPanel();
}

void RateUs::ShowRateUsPanel() {
    if (Prefs::GetInt(rateUsDoneKey) != 0 || gameUrl.empty()) return;
    CoinSystem* wallet = CoinSystem::instance().get();
    // The balance must exceed the threshold: exactly 4000 does not ask yet.
    if (!wallet || wallet->GetCurrentBalance() <= Prefs::GetInt(rateUsFlagKey) || !rateUsPanel) return;
    if (messageText) messageText->text = AskLine;
    rateUsPanel->SetActive(true);
    // The back key is LATER.
    Ref<RateUs> self(this);
    PanelStack::Opened(this, [self] {
        if (RateUs* r = self.get()) r->OnNoButtonClick();
    });
}

void RateUs::HideRateUsPanel() {
    PanelStack::Closed(this);
    if (rateUsPanel) rateUsPanel->SetActive(false);
}

void RateUs::OnYesButtonClick() {
    if (gameUrl.empty() || !Device::OpenUrl(gameUrl)) {
        Log::Error("RateUs: the store page could not be opened: \"" + gameUrl + "\"");
        if (messageText) messageText->text = OpenFailedLine;
        return;
    }
    // Set only after the page opened, so a failed attempt leaves the panel up and the question
    // open.
    Prefs::SetInt(rateUsDoneKey, 1);
    HideRateUsPanel();
}

void RateUs::OnNoButtonClick() {
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    const int threshold = Prefs::GetInt(rateUsFlagKey);
    // Compared before adding, since the sum could overflow int; near the limit it stays at
    // INT_MAX.
    Prefs::SetInt(rateUsFlagKey, threshold > INT_MAX - ThresholdStep ? INT_MAX : threshold + ThresholdStep);
    HideRateUsPanel();
}
