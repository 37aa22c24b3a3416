#pragma once
#include <vector>

#include "platform/Component.h"
#include "platform/Texture.h"

class Button;
class Player;
class SceneObject;
class Slider;

// A plainer call selector in a container: numbered buttons (list position k - 1 is
// the call k) and an OK that confirms and hides the container. No sound, hint,
// animation or event subscription.
class SliderController : public Component {
public:
    SceneObject* sliderParent = nullptr;
    Player* player = nullptr;
    // Declared for the scene; nothing reads it.
    Slider* slider = nullptr;
    std::vector<Button*> bidButtons;
    Sprite* greenSprite = nullptr;
    Sprite* redSprite = nullptr;

    void Start() override;
    // Confirms the selection to the seat and hides the container (selection kept).
    void OnOkClick();

    int CurrentBid() const { return currentBid; }

private:
    int currentBid = 1;

    void AddBidButtonListeners();
    void ChangeButtonSprite(int currentButtonIndex, int previousButtonIndex);
};
