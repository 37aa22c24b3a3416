#pragma once
#include <string>

// The names of the app's two scenes.
class SceneNames {
public:
    inline static const std::string LobbyScene = "LobbyScene";
    inline static const std::string CallbreakScene = "CallbreakScene";
};
