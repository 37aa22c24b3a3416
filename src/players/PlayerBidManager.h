#pragma once
#include <vector>

#include "platform/Component.h"
#include "platform/Texture.h"

class Button;
class CanvasGroup;
class Player;
class RectTransform;

// The human's call panel: numbered buttons (list position k - 1 is the call k), the
// selection green and the rest red, a hint and an OK that confirms. Opens itself on
// Player::ShowBidPanelEvent while enabled.
class PlayerBidManager : public Component {
public:
    Player* player = nullptr;
    std::vector<Button*> bidButtons;
    Sprite* greenSprite = nullptr;
    Sprite* redSprite = nullptr;
    // The dimming layer; its object is active only while shown or fading out.
    CanvasGroup* background = nullptr;
    // Moved vertically to show (y 115) and hide (y hiddenY, above any window) the panel.
    RectTransform* contentHolder = nullptr;

    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    // Keyboard: digit keys choose a call (two digits typed in a row make 10 to
    // 12), Enter confirms while the human's call is asked.
    void Update() override;
    // Selects a call as its button does (out-of-range calls are ignored).
    void SelectBid(int call);

    // Fades the background in and slides the content in.
    void ShowBidPanel();
    // Fades the background out (then deactivates it) and slides the content out.
    void HideBidPanel();
    // Confirms the selection to the seat and resets the panel to call 1.
    void OnOkClick();
    // Selects the seat's call estimate; OK still confirms.
    void OnHintButtonClick();

    float hiddenY = 1500;
    int CurrentBid() const { return currentBid; }
    // The numbers' grid: the up and down arrows move by a row.
    static constexpr int ButtonsPerRow = 6;

private:
    int currentBid = 1;
    int typedDigit = -1;  // the previous digit key, while a second may follow
    double typedAt = -1;

    void AddBidButtonListeners();
    void ChangeButtonSprite(int currentButtonIndex, int previousButtonIndex);
    static void PlayClick();
};
