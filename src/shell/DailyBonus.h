#pragma once
#include "PanelMotion.h"
#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/Routine.h"

class CanvasGroup;
class RectTransform;
class Text;

// The lobby's daily gift panel: opened after login when today's gift is not
// collected; collecting records the day, credits the gift and counts the shown
// balance up.
class DailyBonus : public Component {
public:
    static Ref<DailyBonus>& instance() { return AppContext::Current().Part<Ref<DailyBonus>>(); }
    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    Text* playerCoinText = nullptr;

    void Awake() override;
    // True when day is 0 or differs from today's day of the month.
    bool IsDailyBonusAvailable(int day) const;
    void ShowDailyBonusPanel();
    // The collect control's action (ignored unless the panel is open).
    void OnCollectButtonClick();
    // Credits the gift, starts the count-up and closes the panel.
    void HideDailyBonusPanel();

    int DailyBonusAmount() const { return dailyBonusAmount; }
    bool IsShown() const { return shown; }

private:
    Routine CoinTextAnim(int currentBalance, int giftAmount);
    int dailyBonusAmount = 1000;
    bool shown = false;
    PanelMotion motion;
};
