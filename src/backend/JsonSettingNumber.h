#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// Reads doc[key] into `into` when the config has it; false, with why naming the key
// as the file spells it (prefix, then key), when it is not a number from low to high.
template <class T>
bool ReadJsonNumber(const nlohmann::json& doc, const char* key, T& into, double low, double high, std::string& why,
                    const char* prefix = "") {
    if (!doc.contains(key)) return true;
    const nlohmann::json& value = doc[key];
    if (!value.is_number() || value.get<double>() < low || value.get<double>() > high) {
        why = std::string("\"") + prefix + key + "\" must be a number from " + std::to_string(static_cast<int64_t>(low)) +
              " to " + std::to_string(static_cast<int64_t>(high));
        return false;
    }
    into = value.get<T>();
    return true;
}
