#pragma once
#include <filesystem>
#include <map>
#include <string>

// Configuration values: compiled defaults, overridden by config.json in the data
// folder. A corrupt file is moved aside with an error and the defaults stay.
class Config {
public:
    static void Load(const std::filesystem::path& file);
    static std::string GetString(const std::string& key);
    // A value that is not a 32-bit integer logs an error and gives the default's value.
    static int GetInt(const std::string& key);
    static void Set(const std::string& key, const std::string& value);
    static void Reset();  // back to the compiled defaults
    static const std::map<std::string, std::string>& Defaults();
};
