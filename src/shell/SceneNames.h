#pragma once
#include <string>

// The names of the app's scenes.
class SceneNames {
public:
    inline static const std::string LobbyScene = "LobbyScene";
    inline static const std::string CallbreakScene = "CallbreakScene";
    // The table of an online match (the same table, refereed by the server).
    inline static const std::string OnlineTableScene = "OnlineTableScene";
};
