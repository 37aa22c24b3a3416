#pragma once
#include <nlohmann/json.hpp>
#include <string>

// One JSON object per line on standard output, each written whole, with the
// time and level added. Callers never put tickets or custom ids in a line.
class JsonLog {
public:
    static void Write(const std::string& level, nlohmann::json fields);
    static void Info(const std::string& msg, nlohmann::json fields = nlohmann::json::object());
    static void Error(const std::string& msg, nlohmann::json fields = nlohmann::json::object());
};
