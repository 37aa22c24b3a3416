#pragma once
#include "PanelMotion.h"
#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/Event.h"

class CanvasGroup;
class RectTransform;
class Text;

// The back key's confirmation panel, one per scene: Yes quits from the lobby and
// returns to the lobby from the table (after asking for the interstitial).
class GameBackPanel : public Component {
public:
    static Ref<GameBackPanel>& instance() { return AppContext::Current().Part<Ref<GameBackPanel>>(); }
    // The player leaves the match on the table (Yes there), before the journal goes.
    static inline StaticEvent<> LeftMatchEvent;
    CanvasGroup* background = nullptr;
    RectTransform* contentHolder = nullptr;
    Text* titleText = nullptr;

    void Awake() override;
    void ShowBackPanel();
    // The dismiss control's action.
    void HideBackPanel();
    void OnYesButtonClick();

private:
    PanelMotion motion;
};
