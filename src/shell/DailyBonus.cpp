#include "DailyBonus.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "AudioManager.h"
#include "BackendAccount.h"
#include "CoinLedger.h"
#include "CoinSystem.h"
#include "PanelStack.h"
#include "platform/Device.h"
#include "platform/SceneObject.h"
#include "platform/Ui.h"

void DailyBonus::Awake() {
    if (!instance()) instance() = this;
}

bool DailyBonus::IsDailyBonusAvailable(int day) const {
    if (day == 0) return true;
    return day != Device::LocalNow().day;
}

void DailyBonus::ShowDailyBonusPanel() {
    shown = true;
    motion.Open(background, contentHolder, 0.7f, 0.01, 0.01, true);
    // The back key collects, as the panel's only control does: the gift is not lost.
    Ref<DailyBonus> self(this);
    PanelStack::Opened(this, [self] {
        if (DailyBonus* b = self.get()) b->OnCollectButtonClick();
    });
}

void DailyBonus::OnCollectButtonClick() {
    if (!shown) return;  // a second tap while the panel slides away credits nothing
    const int today = Device::LocalNow().day;
    // The coins are stored before the day: a crash between the two offers the gift
    // again rather than losing it.
    HideDailyBonusPanel();
    if (auto* account = BackendAccount::instance().get()) account->SetDailyBonusData(std::to_string(today));
    AudioManager::PlayShared(&UiAudioClips::BUTTON_CLICK);
}

void DailyBonus::HideDailyBonusPanel() {
    shown = false;
    PanelStack::Closed(this);
    CoinSystem* wallet = CoinSystem::instance().get();
    if (wallet) {
        StartRoutine(CoinTextAnim(wallet->GetCurrentBalance(), dailyBonusAmount));
        wallet->AddCoin(dailyBonusAmount, true, CoinLedger::DailyBonus);
    }
    motion.Close(background, contentHolder, 1500, 0.5, 0.6);
}

Routine DailyBonus::CoinTextAnim(int currentBalance, int giftAmount) {
    const int perCoinValue = 20;
    // Counted wide, shown at most at the wallet's limit.
    int64_t currentBalanceInUi = currentBalance;
    int64_t remaining = giftAmount;
    while (remaining > 0) {
        co_await Wait{0.01};
        currentBalanceInUi += perCoinValue;
        if (playerCoinText) playerCoinText->text = std::to_string(std::min<int64_t>(currentBalanceInUi, INT_MAX));
        remaining -= perCoinValue;
    }
}
