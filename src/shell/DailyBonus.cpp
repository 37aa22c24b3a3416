#include "DailyBonus.h"

#include <string>

#include "AudioManager.h"
#include "CoinSystem.h"
#include "PlayfabSystem.h"
#include "platform/Device.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"

void DailyBonus::Awake() {
    if (!instance) instance = this;
}

bool DailyBonus::IsDailyBonusAvaiable(int day) const {
    if (day == 0) return true;
    return day != Device::LocalNow().day;
}

void DailyBonus::ShowDailyBonusPanel() {
    shown = true;
    motion.Open(background, contentHolder, 0.7f, 0.01, 0.01, true);
}

void DailyBonus::OnCollectButtonClick() {
    if (!shown) return;  // a second tap while the panel slides away credits nothing
    const int today = Device::LocalNow().day;
    if (auto* account = PlayfabSystem::instance.get()) account->SetDailyBonusData(std::to_string(today));
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
    HideDailyBonusPanel();
}

void DailyBonus::HideDailyBonusPanel() {
    shown = false;
    CoinSystem* wallet = CoinSystem::instance.get();
    if (wallet) {
        StartRoutine(_CoinTextAnim(wallet->GetCurrentBalance(), dailyBonusAmount));
        wallet->AddCoin(dailyBonusAmount, true);
    }
    motion.Close(background, contentHolder, 1500, 0.5, 0.6);
}

Routine DailyBonus::_CoinTextAnim(int currentBalance, int giftAmount) {
    const int perCoinValue = 20;
    int currentBalanceInUi = currentBalance;
    while (giftAmount > 0) {
        co_await Wait{0.01};
        currentBalanceInUi += perCoinValue;
        if (playerCoinText) playerCoinText->text = std::to_string(currentBalanceInUi);
        giftAmount -= perCoinValue;
    }
}
