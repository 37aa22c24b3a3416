#include "OnlineSettings.h"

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
        why = std::string("\"online.") + key + "\" must be a number from " + std::to_string(static_cast<int64_t>(low)) +
              " to " + std::to_string(static_cast<int64_t>(high));
        return false;
    }
    into = value.get<T>();
    return true;
}
}  // namespace

bool OnlineSettings::Read(const json& config, std::string& why) {
    if (!config.is_object() || !config.contains("online")) return true;
    const json& doc = config["online"];
    if (!doc.is_object()) {
        why = "\"online\" must be an object";
        return false;
    }
    if (doc.contains("currency")) {
        if (!doc["currency"].is_string() || doc["currency"].get<std::string>().empty()) {
            why = "\"online.currency\" must be a currency code";
            return false;
        }
        currency = doc["currency"].get<std::string>();
    }
    return ReadNumber(doc, "callSeconds", callSeconds, 1, 3600, why) &&
           ReadNumber(doc, "cardSeconds", cardSeconds, 1, 3600, why) &&
           ReadNumber(doc, "quickStartSeconds", quickStartSeconds, 0, 3600, why) &&
           ReadNumber(doc, "maxStartAfterSeconds", maxStartAfterSeconds, 0, 24 * 3600, why) &&
           ReadNumber(doc, "botDelayMs", botDelayMs, 0, 60000, why) &&
           ReadNumber(doc, "roundPauseMs", roundPauseMs, 0, 600000, why) &&
           ReadNumber(doc, "entryFee", entryFee, 0, 1e12, why) && ReadNumber(doc, "prize", prize, 0, 1e12, why) &&
           ReadNumber(doc, "keepFinishedSeconds", keepFinishedSeconds, 0, 365.0 * 24 * 3600, why) &&
           ReadNumber(doc, "maxMessageBytes", maxMessageBytes, 256, 1024 * 1024, why);
}

bool OnlineSettings::LoadFile(const std::filesystem::path& file, std::string& why) {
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
    return Read(doc, why);
}
