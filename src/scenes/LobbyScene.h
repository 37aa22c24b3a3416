#pragma once
#include <vector>

#include "shell/NotificationInfo.h"

// Registers "LobbyScene": coin text, the two match buttons, settings, the quit
// panel on the back key, the daily bonus panel and the rate prompt.
void RegisterLobbyScene();

// Builds the lobby's objects into the current scene (what the registered builder runs).
void BuildLobbyScene();

// The lobby's reminders, handed to the NotificationManager: 1, 3 and 7 days.
std::vector<NotificationInfo> LobbyReminders();
