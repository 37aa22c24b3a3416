#pragma once
#include <optional>
#include <string_view>

// How well a computer seat plays. Normal is the fixed rule set; Easy mixes in plain
// legal plays; Hard samples the unseen cards. Stored and shown by its name.
enum class BotLevel { Easy = 0, Normal = 1, Hard = 2 };

constexpr std::string_view BotLevelName(BotLevel level) {
    switch (level) {
        case BotLevel::Easy: return "easy";
        case BotLevel::Hard: return "hard";
        case BotLevel::Normal: break;
    }
    return "normal";
}

// The name as the table and the settings panel show it ("Easy", "Normal", "Hard").
constexpr std::string_view BotLevelTitle(BotLevel level) {
    switch (level) {
        case BotLevel::Easy: return "Easy";
        case BotLevel::Hard: return "Hard";
        case BotLevel::Normal: break;
    }
    return "Normal";
}

constexpr std::optional<BotLevel> ParseBotLevel(std::string_view name) {
    for (BotLevel level : {BotLevel::Easy, BotLevel::Normal, BotLevel::Hard})
        if (BotLevelName(level) == name) return level;
    return std::nullopt;
}

// The preference holding the computer seats' level (0 Easy, 1 Normal, 2 Hard).
inline constexpr const char* kBotLevelPreference = "BotLevel";
// The stored level; Normal when absent or unknown.
BotLevel StoredBotLevel();
void StoreBotLevel(BotLevel level);
