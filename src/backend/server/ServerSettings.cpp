#include "ServerSettings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {
using nlohmann::json;

template <class T>
bool ReadNumber(const json& doc, const char* key, T& into, double low, double high, std::string& why) {
    if (!doc.contains(key)) return true;
    const json& value = doc[key];
    if (!value.is_number() || value.get<double>() < low || value.get<double>() > high) {
        why = std::string("\"") + key + "\" must be a number from " + std::to_string(static_cast<int64_t>(low)) +
              " to " + std::to_string(static_cast<int64_t>(high));
        return false;
    }
    into = value.get<T>();
    return true;
}

bool ReadText(const json& doc, const char* key, std::string& into, std::string& why) {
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
        why = "cannot read " + file.string();
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        why = file.string() + " is not a JSON object";
        return false;
    }
    bool ok = ReadText(doc, "db", db, why) && ReadText(doc, "bind", bind, why) &&
              ReadText(doc, "dailySecret", dailySecret, why) &&
              ReadNumber(doc, "port", port, 0, 65535, why) &&
              ReadNumber(doc, "sessionSeconds", sessionSeconds, 1, 365.0 * 24 * 3600, why) &&
              ReadNumber(doc, "maxBodyBytes", maxBodyBytes, 256, 64.0 * 1024 * 1024, why) &&
              ReadNumber(doc, "maxAmount", maxAmount, 1, 1e15, why) &&
              ReadNumber(doc, "startingBalance", startingBalance, 0, 1e15, why) &&
              ReadNumber(doc, "loginsPerMinute", loginsPerMinute, 0, 1e9, why) &&
              ReadNumber(doc, "loginBurst", loginBurst, 1, 1e9, why) &&
              ReadNumber(doc, "threads", threads, 1, 1024, why) &&
              ReadNumber(doc, "dbConnections", dbConnections, 1, 256, why) &&
              ReadNumber(doc, "readTimeoutSeconds", readTimeoutSeconds, 1, 3600, why) &&
              ReadNumber(doc, "ioThreads", ioThreads, 1, 256, why) &&
              ReadNumber(doc, "maxHeaderBytes", maxHeaderBytes, 1024, 1024.0 * 1024, why) &&
              ReadNumber(doc, "maxConnectionsPerAddress", maxConnectionsPerAddress, 1, 1e6, why) &&
              ReadNumber(doc, "drainSeconds", drainSeconds, 0, 3600, why) &&
              ReadNumber(doc, "storeTimeoutMs", storeTimeoutMs, 100, 3.6e6, why) &&
              ReadNumber(doc, "storeWaitMs", storeWaitMs, 1, 3.6e6, why) &&
              ReadNumber(doc, "maxDataKeys", maxDataKeys, 1, 1e6, why) &&
              ReadNumber(doc, "maxDataKeyLength", maxDataKeyLength, 1, 1e6, why) &&
              ReadNumber(doc, "maxDataValueLength", maxDataValueLength, 1, 64.0 * 1024 * 1024, why) &&
              ReadNumber(doc, "maxDataKeysPerPlayer", maxDataKeysPerPlayer, 1, 1e7, why) &&
              ReadNumber(doc, "maxDataBytesPerPlayer", maxDataBytesPerPlayer, 1, 1e10, why) &&
              ReadNumber(doc, "loginLimiterAddresses", loginLimiterAddresses, 1, 1e8, why) &&
              ReadNumber(doc, "maxSocketMessageBytes", maxSocketMessageBytes, 256, 64.0 * 1024 * 1024, why) &&
              ReadNumber(doc, "socketPingSeconds", socketPingSeconds, 1, 3600, why) &&
              ReadNumber(doc, "socketIdleSeconds", socketIdleSeconds, 2, 3600, why) &&
              ReadNumber(doc, "socketHelloSeconds", socketHelloSeconds, 1, 3600, why);
    if (!ok) return false;
    if (doc.contains("currencies")) {
        const json& list = doc["currencies"];
        if (!list.is_array() || list.empty()) {
            why = "\"currencies\" must be a list of codes";
            return false;
        }
        currencies.clear();
        for (const json& code : list) {
            if (!code.is_string() || code.get<std::string>().empty()) {
                why = "\"currencies\" must be a list of codes";
                return false;
            }
            currencies.insert(code.get<std::string>());
        }
    }
    return true;
}
