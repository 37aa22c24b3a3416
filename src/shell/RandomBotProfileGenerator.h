#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/AppContext.h"
#include "platform/Component.h"
#include "platform/Texture.h"

// Names and avatars for the table's seats, at random offsets drawn when created.
class RandomBotProfileGenerator : public Component {
public:
    static Ref<RandomBotProfileGenerator>& instance() { return AppContext::Current().Part<Ref<RandomBotProfileGenerator>>(); }
    static const std::array<std::string, 17> RandomNamesBoy;
    // At least four pictures.
    std::vector<Sprite*> boySprites;
    std::vector<Sprite*> girlSprites;

    // Becomes the instance if none is live, and draws the offsets.
    void Awake() override;
    std::string GetRandomBoyName(int playerIndex) const;
    Sprite* GetRandomBoySprit(int playerIndex) const;

    // The app's avatar sprites "avatar_0".."avatar_5".
    static std::vector<Sprite*> DefaultSprites();
    int AvatarOffset() const { return r; }
    int NameOffset() const { return nameR; }
    void SetOffsets(int avatarOffset, int nameOffset) { r = avatarOffset, nameR = nameOffset; }

private:
    int r = 0;
    int nameR = 0;
};
