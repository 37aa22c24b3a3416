/*
 * Reads a JSON config file over the settings already in the struct. LoadFile parses the whole
 * text, takes the strings and numbers in one chain of checks, then the currency list. A key that
 * is absent keeps its current value, and the first failure ends the load with its reason in why.
 * The values are written in place as they are read, so after a failure the struct may hold a mix
 * of old and new ones.
 */
#include "ServerSettings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/JsonSettingNumber.h"

namespace {
using nlohmann::json;

bool ReadText(const json& doc, const char* key, std::string& into, std::string& why) {
    // An absent key is no error. The test must also come first, because operator[] on a const
    // object requires the key to exist.
    if (!doc.contains(key)) return true;
    if (!doc[key].is_string()) {
        why = std::string("\"") + key + "\" must be a string";
        return false;
    }
    into = doc[key].get<std::string>();
    return true;
}
}  // namespace

bool ServerSettings::LoadFile(const std::filesystem::path& file, std::string& why) {
    std::ifstream in(file);
    if (!in) {
        // A file that cannot be opened is a failure, not a reason to fall back on the defaults.
        why = "cannot read " + file.string();
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON gives a discarded value, which the next test catches. An empty
    // file ends there too, as does valid JSON of another kind, such as a list.
    json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        why = file.string() + " is not a JSON object";
        return false;
    }
    // The && chain stops at the first key that fails, so why speaks of that key and the ones after
    // it are not read.
    bool ok = ReadText(doc, "db", db, why) && ReadText(doc, "bind", bind, why) &&
              ReadText(doc, "dailySecret", dailySecret, why) &&
              ReadJsonNumber(doc, "port", port, 0, 65535, why) &&
              ReadJsonNumber(doc, "sessionSeconds", sessionSeconds, 1, 365.0 * 24 * 3600, why) &&
              ReadJsonNumber(doc, "maxBodyBytes", maxBodyBytes, 256, 64.0 * 1024 * 1024, why) &&
              ReadJsonNumber(doc, "maxAmount", maxAmount, 1, 1e15, why) &&
              ReadJsonNumber(doc, "startingBalance", startingBalance, 0, 1e15, why) &&
              ReadJsonNumber(doc, "loginsPerMinute", loginsPerMinute, 0, 1e9, why) &&
              ReadJsonNumber(doc, "loginBurst", loginBurst, 1, 1e9, why) &&
              ReadJsonNumber(doc, "threads", threads, 1, 1024, why) &&
              ReadJsonNumber(doc, "dbConnections", dbConnections, 1, 256, why) &&
              ReadJsonNumber(doc, "readTimeoutSeconds", readTimeoutSeconds, 1, 3600, why) &&
              ReadJsonNumber(doc, "ioThreads", ioThreads, 1, 256, why) &&
              ReadJsonNumber(doc, "maxHeaderBytes", maxHeaderBytes, 1024, 1024.0 * 1024, why) &&
              ReadJsonNumber(doc, "maxConnectionsPerAddress", maxConnectionsPerAddress, 1, 1e6, why) &&
              ReadJsonNumber(doc, "drainSeconds", drainSeconds, 0, 3600, why) &&
              ReadJsonNumber(doc, "storeTimeoutMs", storeTimeoutMs, 100, 3.6e6, why) &&
              ReadJsonNumber(doc, "storeWaitMs", storeWaitMs, 1, 3.6e6, why) &&
              ReadJsonNumber(doc, "maxDataKeys", maxDataKeys, 1, 1e6, why) &&
              ReadJsonNumber(doc, "maxDataKeyLength", maxDataKeyLength, 1, 1e6, why) &&
              ReadJsonNumber(doc, "maxDataValueLength", maxDataValueLength, 1, 64.0 * 1024 * 1024, why) &&
              ReadJsonNumber(doc, "maxDataKeysPerPlayer", maxDataKeysPerPlayer, 1, 1e7, why) &&
              ReadJsonNumber(doc, "maxDataBytesPerPlayer", maxDataBytesPerPlayer, 1, 1e10, why) &&
              ReadJsonNumber(doc, "loginLimiterAddresses", loginLimiterAddresses, 1, 1e8, why) &&
              ReadJsonNumber(doc, "maxSocketMessageBytes", maxSocketMessageBytes, 256, 64.0 * 1024 * 1024, why) &&
              ReadJsonNumber(doc, "socketPingSeconds", socketPingSeconds, 1, 3600, why) &&
              ReadJsonNumber(doc, "socketIdleSeconds", socketIdleSeconds, 2, 3600, why) &&
              ReadJsonNumber(doc, "socketHelloSeconds", socketHelloSeconds, 1, 3600, why);
    if (!ok) return false;
    if (doc.contains("currencies")) {
        const json& list = doc["currencies"];
        // An empty list is refused, so a file that loads cannot leave the server without a
        // currency.
        if (!list.is_array() || list.empty()) {
            why = "\"currencies\" must be a list of codes";
            return false;
        }
        // The list replaces the default instead of adding to it: ["A", "B"] drops "GD" unless it
        // is named too. Duplicates collapse in the set.
        currencies.clear();
        for (const json& code : list) {
            // The type is tested first, because get<std::string> throws on a value that is not a
            // string.
            if (!code.is_string() || code.get<std::string>().empty()) {
                why = "\"currencies\" must be a list of codes";
                return false;
            }
            currencies.insert(code.get<std::string>());
        }
    }
    return true;
}
