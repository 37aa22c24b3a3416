#include "scenes/Scenes.h"

#include "scenes/CallbreakScene.h"
#include "scenes/LobbyScene.h"

void RegisterAllScenes() {
    RegisterLobbyScene();
    RegisterCallbreakScene();
}
