#pragma once
#include <vector>

#include "platform/Texture.h"

class Button;

// The numbered call buttons of both bid selectors: button k - 1 stands for call k and
// shows its state on the image of its first child. The previous call (unless -1)
// turns red, then the current one green, so a repeated call ends green.
void ChangeBidButtonSprites(const std::vector<Button*>& buttons, int currentCall, int previousCall, Sprite* green,
                            Sprite* red);
