/*
 * One call registers the lobby, Callbreak and online table scenes together.
 */
#include "scenes/Scenes.h"

#include "scenes/CallbreakScene.h"
#include "scenes/LobbyScene.h"
#include "scenes/OnlineTable.h"

void RegisterAllScenes() {
    RegisterLobbyScene();
    RegisterCallbreakScene();
    RegisterOnlineTableScene();
}
