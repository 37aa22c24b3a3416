/*
 * Recolours call buttons by swapping the sprite on each one's image; a call without a usable
 * button is passed over.
 */
#include "players/BidButtonSprites.h"

#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Ui.h"

namespace {
Image* ButtonImage(const std::vector<Button*>& buttons, int call) {
    // Calls start at 1, so call 3 reads buttons[2], while 0 or a call beyond the last button gives
    // null.
    if (call < 1 || call > static_cast<int>(buttons.size())) return nullptr;
    Button* button = buttons[static_cast<size_t>(call - 1)];
    if (!button || button->transform()->childCount() == 0) return nullptr;
    return button->transform()->GetChild(0)->gameObject()->GetComponent<Image>();
}
}  // namespace

void ChangeBidButtonSprites(const std::vector<Button*>& buttons, int currentCall, int previousCall, Sprite* green,
                            Sprite* red) {
    if (previousCall != -1)
        if (Image* image = ButtonImage(buttons, previousCall)) image->sprite = red;
    if (Image* image = ButtonImage(buttons, currentCall)) image->sprite = green;
}
