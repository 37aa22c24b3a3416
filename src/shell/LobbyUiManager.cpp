#include "LobbyUiManager.h"

#include "AdManager.h"
#include "AnalyticManager.h"
#include "AudioManager.h"
#include "CoinSystem.h"
#include "EventNames.h"
#include "GameBackPanel.h"
#include "SceneLoader.h"
#include "SceneNames.h"
#include "platform/Input.h"
#include "platform/Prefs.h"
#include "platform/Ui.h"

namespace {
constexpr int EntryFee = 100;
}

void LobbyUiManager::Awake() {
    if (!instance) instance = this;
}

void LobbyUiManager::Start() {
    if (auto* ads = AdManager::instance.get()) ads->DestroyBannerAd();
    if (auto* wallet = CoinSystem::instance.get()) SetCoinAmountInUi(wallet->GetCurrentBalance());
}

void LobbyUiManager::OnEnable() { CoinSystem::ChangeCoinInUIEvent.Subscribe(this, &LobbyUiManager::SetCoinAmountInUi); }

void LobbyUiManager::OnDisable() {
    CoinSystem::ChangeCoinInUIEvent.Unsubscribe(this, &LobbyUiManager::SetCoinAmountInUi);
}

void LobbyUiManager::Update() {
    if (!Input::GetKeyDown(KeyCode::Escape)) return;
    if (auto* panel = GameBackPanel::instnce.get()) panel->ShowBackPanel();
}

void LobbyUiManager::OnCallbreakButtonClick() { StartMatch(EventNames::CallbreakMatchStart, 0); }

void LobbyUiManager::OnCallBridgeButtonClick() { StartMatch(EventNames::CallbridgeMatchStart, 1); }

void LobbyUiManager::StartMatch(const std::string& eventName, int isCallBreak) {
    if (auto* analytics = AnalyticManager::instance.get()) analytics->LogEvent(eventName);
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    Prefs::SetInt("IsCallBreak", isCallBreak);
    if (auto* wallet = CoinSystem::instance.get()) wallet->DeductCoin(EntryFee);
    if (auto* loader = SceneLoader::instance.get()) loader->LoadGameScene(SceneNames::CallbreakScene);
}

void LobbyUiManager::SetCoinAmountInUi(int coinAmount) {
    auto* wallet = CoinSystem::instance.get();
    if (coinText) coinText->text = std::to_string(wallet ? wallet->GetCurrentBalance() : coinAmount);
}
