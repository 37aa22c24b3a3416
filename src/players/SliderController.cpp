/*
 * Keeps the chosen call, which starts at 1, and gives it to the player on OK. Each click repaints
 * the buttons first and stores the new call second, because the repaint needs the old value as the
 * previous index.
 */
#include "players/SliderController.h"

#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Ui.h"
#include "players/BidButtonSprites.h"
#include "players/Player.h"

void SliderController::Start() {
    AddBidButtonListeners();
    // No button has the call -1, so this first repaint names no previous selection.
    ChangeButtonSprite(currentBid, -1);
}

void SliderController::AddBidButtonListeners() {
    for (size_t i = 0; i < bidButtons.size(); ++i) {
        if (!bidButtons[i]) continue;
        const int call = static_cast<int>(i) + 1;
        // The listener holds a Ref and tests it, so a click after this controller is gone does
        // nothing.
        Ref<SliderController> self(this);
        bidButtons[i]->AddListener([self, call] {
            SliderController* selector = self.get();
            if (!selector) return;
            selector->ChangeButtonSprite(call, selector->currentBid);
            selector->currentBid = call;
            Log::Error("ButtonClick");
        });
    }
}

void SliderController::ChangeButtonSprite(int currentButtonIndex, int previousButtonIndex) {
    Log::Error("Here Changing Button Sprite");
    ChangeBidButtonSprites(bidButtons, currentButtonIndex, previousButtonIndex, greenSprite, redSprite);
}

void SliderController::OnOkClick() {
    if (player) player->SetPlayerCallCount(currentBid);
    if (sliderParent) sliderParent->SetActive(false);
}
