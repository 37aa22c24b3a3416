#pragma once
#include <CLI/CLI.hpp>

#include <string>

// The check of a folder option: an empty name is refused.
inline CLI::Validator NonEmptyFolder() {
    return CLI::Validator(
        [](std::string& value) { return value.empty() ? std::string("the folder name is empty") : std::string(); },
        "FOLDER");
}
