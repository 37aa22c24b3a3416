#pragma once

// Registers the app's two scenes, "LobbyScene" and "CallbreakScene".
void RegisterAllScenes();
