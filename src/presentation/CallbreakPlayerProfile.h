#pragma once
#include <string>

#include "platform/Component.h"
#include "platform/Texture.h"

class Image;
class Text;

// A seat's avatar at the table: the computer seats draw a name, every seat an
// avatar picture, from the bot profile generator when the scene starts.
class CallbreakPlayerProfile : public Component {
public:
    // The seat index of this avatar (0 = the human).
    int playerIndex = 0;
    Image* playerImage = nullptr;
    // The display name; set for the computer seats only.
    std::string playerName;
    Text* playerNameText = nullptr;

    void Start() override;
    // The sprite the avatar currently shows.
    Sprite* GetImage() const;
    const std::string& GetName() const { return playerName; }
};
