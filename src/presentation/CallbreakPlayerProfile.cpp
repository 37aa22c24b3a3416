/*
 * Fills a seat's name and picture at start, and leaves both as they are when there is no
 * generator.
 */
#include "presentation/CallbreakPlayerProfile.h"

#include "platform/Ui.h"
#include "shell/RandomBotProfileGenerator.h"

void CallbreakPlayerProfile::Start() {
    const RandomBotProfileGenerator* generator = RandomBotProfileGenerator::instance().get();
    if (!generator) return;
    if (playerIndex != 0) {
        playerName = generator->GetRandomBoyName(playerIndex);
        if (playerNameText) playerNameText->text = playerName;
    }
    if (playerImage) playerImage->sprite = generator->GetRandomBoySprit(playerIndex);
}

// Reads the image itself, so a picture set after the start is returned too.
Sprite* CallbreakPlayerProfile::GetImage() const { return playerImage ? playerImage->sprite : nullptr; }
