#pragma once
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <string>

// The check of a folder option: an empty name is refused.
inline CLI::Validator NonEmptyFolder() {
    return CLI::Validator(
        [](std::string& value) { return value.empty() ? std::string("the folder name is empty") : std::string(); },
        "FOLDER");
}

// The check of a back-end choice: embedded, offline or a server's http(s):// address.
inline CLI::Validator BackendChoice() {
    return CLI::Validator(
        [](std::string& value) {
            if (value == "embedded" || value == "offline") return std::string();
            if ((value.rfind("http://", 0) == 0 && value.size() > 7) ||
                (value.rfind("https://", 0) == 0 && value.size() > 8))
                return std::string();
            return std::string("must be embedded, offline or http://HOST:PORT");
        },
        "embedded|offline|URL");
}

// The check of a seed: a whole number from 0 to 2^64 - 1, nothing wrapped.
inline CLI::Validator SeedNumber() {
    return CLI::Validator(
        [](std::string& value) {
            uint64_t seed = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size())
                return std::string("the seed is a whole number from 0 to 18446744073709551615, not " + value);
            return std::string();
        },
        "SEED");
}
