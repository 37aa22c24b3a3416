/*
 * Loads and saves the bot level as an integer preference.
 */
#include "players/BotLevel.h"

#include "platform/Prefs.h"

BotLevel StoredBotLevel() {
    const int stored = Prefs::GetInt(kBotLevelPreference, static_cast<int>(BotLevel::Normal));
    // Checked before the cast, so a stored 7 gives Normal.
    return stored >= 0 && stored <= 2 ? static_cast<BotLevel>(stored) : BotLevel::Normal;
}

void StoreBotLevel(BotLevel level) { Prefs::SetInt(kBotLevelPreference, static_cast<int>(level)); }
