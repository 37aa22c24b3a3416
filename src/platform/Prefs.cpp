#include "Prefs.h"

#include <climits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "Log.h"
#include "SafeFile.h"

namespace fs = std::filesystem;

namespace {
struct PrefsState {
    std::map<std::string, int> values;
    std::optional<fs::path> file;
};

PrefsState& P() {
    static PrefsState state;
    return state;
}

// Parses the stored object; nullopt when the text is not an object of 32-bit integers.
std::optional<std::map<std::string, int>> Parse(const std::string& text, std::string& why) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    std::map<std::string, int> values;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const auto& v = it.value();
        bool fits = v.is_number_integer() && v.get<long long>() >= INT_MIN && v.get<long long>() <= INT_MAX &&
                    !(v.is_number_unsigned() && v.get<unsigned long long>() > INT_MAX);
        if (!fits) {
            why = "value of \"" + it.key() + "\" is not an integer";
            return std::nullopt;
        }
        values[it.key()] = v.get<int>();
    }
    return values;
}

void SetAsideBadFile(const fs::path& file, const std::string& why) {
    std::string moveError;
    auto aside = SafeFile::MoveAside(file, &moveError);
    if (aside) {
        Log::Error("Prefs: unreadable preference file " + file.string() + " (" + why + "); moved it aside to " +
                   aside->string() + " and started empty");
    } else {
        // Keep the bad file untouched and stay in memory rather than overwrite it.
        Log::Error("Prefs: unreadable preference file " + file.string() + " (" + why +
                   ") could not be moved aside (" + moveError + "); preferences are kept in memory only");
        P().file.reset();
    }
}

void WriteThrough() {
    auto& p = P();
    if (!p.file) return;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : p.values) doc[key] = value;
    std::string error;
    if (!SafeFile::WriteAtomically(*p.file, doc.dump(), &error))
        Log::Error("Prefs: could not save " + p.file->string() + ": " + error);
}
}  // namespace

void Prefs::Open(const fs::path& file) {
    Close();
    auto& p = P();
    p.file = file;
    SafeFile::ReadResult read = SafeFile::Read(file);
    if (read.status == SafeFile::ReadStatus::Missing) return;
    if (read.status == SafeFile::ReadStatus::Unreadable) {
        SetAsideBadFile(file, read.error);
        return;
    }
    std::string why;
    auto values = Parse(read.content, why);
    if (values)
        p.values = std::move(*values);
    else
        SetAsideBadFile(file, why);
}

void Prefs::Close() {
    P().values.clear();
    P().file.reset();
}

bool Prefs::HasKey(const std::string& key) { return P().values.count(key) > 0; }

int Prefs::GetInt(const std::string& key, int defaultValue) {
    auto it = P().values.find(key);
    return it == P().values.end() ? defaultValue : it->second;
}

void Prefs::SetInt(const std::string& key, int value) {
    P().values[key] = value;
    WriteThrough();
}

void Prefs::DeleteKey(const std::string& key) {
    if (P().values.erase(key) > 0) WriteThrough();
}

void Prefs::DeleteAll() {
    P().values.clear();
    WriteThrough();
}

fs::path Prefs::FilePath() { return P().file.value_or(fs::path()); }
