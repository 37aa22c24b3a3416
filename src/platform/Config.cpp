/*
 * Holds the settings as text by key, starting from the compiled defaults and overlaid by a JSON
 * file or by Set. The values live in the current AppContext, so installing another context
 * switches to that one's settings. Numbers are parsed when asked for, and loading or resetting
 * also passes the file read limit on to SafeFile.
 */
#include "Config.h"

#include <charconv>
#include <optional>
#include <nlohmann/json.hpp>

#include "AppContext.h"
#include "Log.h"
#include "SafeFile.h"

namespace {
// The context's settings, the compiled defaults until a file or a flag changes them.
struct Settings {
    std::map<std::string, std::string> values = Config::Defaults();
};
std::map<std::string, std::string>& Values() { return AppContext::Current().Part<Settings>().values; }

// Logs the outcome either way; the caller returns straight after, leaving the defaults that Reset
// put in place.
void SetAside(const std::filesystem::path& file, const std::string& why) {
    std::string moveError;
    auto aside = SafeFile::MoveAside(file, &moveError);
    std::string where = aside ? "moved it aside to " + aside->string() : "could not move it aside (" + moveError + ")";
    Log::Error("Config: unreadable configuration file " + file.string() + " (" + why + "); " + where +
               " and kept the defaults");
}

// The text form of a setting; nullopt for values that are neither text nor number.
std::optional<std::string> SettingText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    // A float keeps its point, so 10.0 becomes "10.0", which GetInt does not accept as a whole
    // number.
    if (value.is_number_float()) return value.dump();
    return std::nullopt;
}
// Reads of the data folder's files are capped by "file.maxReadBytes".
void ApplyFileLimit() {
    int limit = Config::GetInt("file.maxReadBytes");
    // Text that is not a number has already fallen back to the default in GetInt, so this catches
    // values that parse but are zero or negative.
    if (limit <= 0) {
        Log::Error("Config: \"file.maxReadBytes\" must be a positive number of bytes; using 1048576");
        limit = 1048576;
    }
    SafeFile::SetReadLimit(static_cast<std::size_t>(limit));
}
}  // namespace

const std::map<std::string, std::string>& Config::Defaults() {
    static const std::map<std::string, std::string> defaults = {
        {"ad.bannerUnitId", "house-banner"},
        {"ad.interstitialUnitId", "house-interstitial"},
        {"backend.titleId", "callbreak-local"},
        {"backend.startingBalance", "0"},
        {"backend.url", ""},
        {"backend.timeoutSeconds", "10"},
        {"file.maxReadBytes", "1048576"},
        // No store page until one is configured: the rate prompt then hides RATE NOW.
        {"store.pageUrl", ""},
    };
    return defaults;
}

void Config::Load(const std::filesystem::path& file) {
    // Comes before the read, so nothing of an earlier load stays and the file itself is read under
    // the default limit.
    Reset();
    SafeFile::ReadResult read = SafeFile::Read(file);
    if (read.status == SafeFile::ReadStatus::Missing) return;
    if (read.status == SafeFile::ReadStatus::Unreadable) return SetAside(file, read.error);
    // The false turns exceptions off: bad JSON comes back as a discarded value, tested on the next
    // line.
    nlohmann::json doc = nlohmann::json::parse(read.content, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return SetAside(file, "not a JSON object");
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // Keys without a default are stored too. A boolean, null, array or object is skipped
        // alone, and the rest of the file still applies.
        if (auto text = SettingText(it.value()))
            Values()[it.key()] = *text;
        else
            Log::Error("Config: ignored \"" + it.key() + "\" in " + file.string() + ": not a string or a number");
    }
    ApplyFileLimit();
}

// An unknown key and a key set to empty text look the same to the caller.
std::string Config::GetString(const std::string& key) {
    auto it = Values().find(key);
    return it == Values().end() ? std::string() : it->second;
}

namespace {
std::optional<int> ParseInt(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "10s" stops at the s and is refused, as are an empty text, a
    // leading space or plus sign, and a number too large for an int.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}  // namespace

int Config::GetInt(const std::string& key) {
    std::string text = GetString(key);
    if (auto value = ParseInt(text)) return *value;
    auto fallback = Defaults().find(key);
    int value = fallback == Defaults().end() ? 0 : ParseInt(fallback->second).value_or(0);
    // Empty text falls back without a log entry. "abc" for backend.timeoutSeconds logs an error
    // and gives 10; a key with no default gives 0.
    if (!text.empty())
        Log::Error("Config: \"" + key + "\" is \"" + text + "\", not a whole number from -2147483648 to " +
                   "2147483647; using " + std::to_string(value));
    return value;
}

void Config::Set(const std::string& key, const std::string& value) { Values()[key] = value; }

void Config::Reset() {
    Values() = Defaults();
    ApplyFileLimit();
}
