/*
 * Lays the values of a JSON config over the settings' current ones. LoadFile parses a file and
 * hands the document to Read, which takes the keys of its "online" object in a fixed order. The
 * first bad value ends the reading with false, and the keys read before it have already replaced
 * their old values.
 */
#include "OnlineSettings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/JsonSettingNumber.h"

namespace {
using nlohmann::json;
constexpr const char* kPrefix = "online.";  // the file's keys sit under "online"
}  // namespace

bool OnlineSettings::Read(const json& config, std::string& why) {
    // A document without "online" is no error: the current values stand.
    if (!config.is_object() || !config.contains("online")) return true;
    const json& doc = config["online"];
    if (!doc.is_object()) {
        why = "\"online\" must be an object";
        return false;
    }
    if (doc.contains("currency")) {
        // The type is tested first because get<std::string> throws on anything but a string.
        if (!doc["currency"].is_string() || doc["currency"].get<std::string>().empty()) {
            why = "\"online.currency\" must be a currency code";
            return false;
        }
        currency = doc["currency"].get<std::string>();
    }
    // The chain stops at the first key that fails, and later keys are not read. The products come
    // to 86400 seconds (a day) and 31536000 seconds (365 days).
    return ReadJsonNumber(doc, "callSeconds", callSeconds, 1, 3600, why, kPrefix) &&
           ReadJsonNumber(doc, "cardSeconds", cardSeconds, 1, 3600, why, kPrefix) &&
           ReadJsonNumber(doc, "quickStartSeconds", quickStartSeconds, 0, 3600, why, kPrefix) &&
           ReadJsonNumber(doc, "maxStartAfterSeconds", maxStartAfterSeconds, 0, 24 * 3600, why, kPrefix) &&
           ReadJsonNumber(doc, "botDelayMs", botDelayMs, 0, 60000, why, kPrefix) &&
           ReadJsonNumber(doc, "roundPauseMs", roundPauseMs, 0, 600000, why, kPrefix) &&
           ReadJsonNumber(doc, "entryFee", entryFee, 0, 1e12, why, kPrefix) &&
           ReadJsonNumber(doc, "prize", prize, 0, 1e12, why, kPrefix) &&
           ReadJsonNumber(doc, "keepFinishedSeconds", keepFinishedSeconds, 0, 365.0 * 24 * 3600, why, kPrefix) &&
           ReadJsonNumber(doc, "maxMessageBytes", maxMessageBytes, 256, 1024 * 1024, why, kPrefix) &&
           ReadJsonNumber(doc, "joinsPerMinute", joinsPerMinute, 0, 6000, why, kPrefix);
}

bool OnlineSettings::LoadFile(const std::filesystem::path& file, std::string& why) {
    std::ifstream in(file);
    if (!in) {
        why = "cannot read " + file.string();
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The false turns exceptions off: bad JSON, an empty file included, comes back as a discarded
    // value.
    json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        why = file.string() + " is not a JSON object";
        return false;
    }
    return Read(doc, why);
}
