#include "players/SliderController.h"

#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Ui.h"
#include "players/Player.h"

namespace {
// The image of a button is the image component of its first child.
Image* ButtonImage(Button* button) {
    if (!button) return nullptr;
    Transform* t = button->transform();
    if (t->childCount() == 0) return nullptr;
    return t->GetChild(0)->gameObject()->GetComponent<Image>();
}
}  // namespace

void SliderController::Start() {
    AddBidButtonListeners();
    ChangeButtonSprite(currentBid, -1);
}

void SliderController::AddBidButtonListeners() {
    for (size_t i = 0; i < bidButtons.size(); ++i) {
        if (!bidButtons[i]) continue;
        const int call = static_cast<int>(i) + 1;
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
    const int count = static_cast<int>(bidButtons.size());
    if (previousButtonIndex != -1 && previousButtonIndex >= 1 && previousButtonIndex <= count)
        if (Image* image = ButtonImage(bidButtons[static_cast<size_t>(previousButtonIndex - 1)])) image->sprite = redSprite;
    if (currentButtonIndex >= 1 && currentButtonIndex <= count)
        if (Image* image = ButtonImage(bidButtons[static_cast<size_t>(currentButtonIndex - 1)])) image->sprite = greenSprite;
}

void SliderController::OnOkClick() {
    if (player) player->SetPlayerCallCount(currentBid);
    if (sliderParent) sliderParent->SetActive(false);
}
