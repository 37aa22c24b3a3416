#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

// The online tables' settings: compiled defaults, then the "online" object of the
// server's JSON config file.
struct OnlineSettings {
    int64_t callSeconds = 20;        // a call's deadline
    int64_t cardSeconds = 15;        // a card's deadline
    int64_t quickStartSeconds = 20;  // a quick-match table starts by itself this long after it opened
    int64_t maxStartAfterSeconds = 600;  // the latest start a creator may ask for
    int64_t botDelayMs = 700;        // a bot's pause before its call or card
    int64_t roundPauseMs = 6000;     // the scoreboard's time between rounds
    int64_t entryFee = 100;          // paid by each person when the match starts
    int64_t prize = 400;             // paid to the winner, when a person
    std::string currency = "GD";
    int64_t keepFinishedSeconds = int64_t{24} * 3600;  // finished tables stay in the store this long
    size_t maxMessageBytes = 4096;   // a larger message from a client is refused
    int64_t joinsPerMinute = 12;     // creates, joins and quick matches a player may ask for (that many at once); 0: no limit

    // Reads the "online" object of a config document over the current values;
    // false with why on a bad value.
    bool Read(const nlohmann::json& config, std::string& why);
    bool LoadFile(const std::filesystem::path& file, std::string& why);
};
