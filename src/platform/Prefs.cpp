/*
 * Holds the current context's integer preferences in a sorted map and rewrites the whole JSON file
 * after a change. Open loads the file and deals with damaged content before a later write could
 * replace it; the setters change the map first, then call WriteThrough. Whether a path is set
 * decides between file and memory-only use, so clearing the path is what switches saving off.
 */
#include "Prefs.h"

#include <climits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "AppContext.h"
#include "Log.h"
#include "SafeFile.h"

namespace fs = std::filesystem;

namespace {
struct PrefsState {
    std::map<std::string, int> values;
    std::optional<fs::path> file;
};

PrefsState& P() { return AppContext::Current().Part<PrefsState>(); }

// Parses the stored object into its 32-bit integer values; nullopt when the text
// is not a JSON object. The keys whose values are not such integers go to badKeys.
std::optional<std::map<std::string, int>> Parse(const std::string& text, std::vector<std::string>& badKeys) {
    // The last argument turns exceptions off, so bad text comes back as a discarded value and ends
    // in nullopt.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    std::map<std::string, int> values;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const auto& v = it.value();
        // The unsigned test catches values beyond long long: 18446744073709551615 turns into -1
        // there and would pass the range check.
        bool fits = v.is_number_integer() && v.get<long long>() >= INT_MIN && v.get<long long>() <= INT_MAX &&
                    !(v.is_number_unsigned() && v.get<unsigned long long>() > INT_MAX);
        if (fits)
            values[it.key()] = v.get<int>();
        else
            badKeys.push_back(it.key());
    }
    return values;
}

// Keeps a copy of a file with unreadable keys aside; the readable keys stay in use.
void KeepCopyOfBadKeys(const fs::path& file, const std::string& content, const std::vector<std::string>& badKeys) {
    std::string keys;
    for (const auto& key : badKeys) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    std::string copyError;
    auto copy = SafeFile::KeepCopyAside(file, content, &copyError);
    Log::Error("Prefs: ignored the values of " + keys + " in " + file.string() + " (not 32-bit integers); " +
               (copy ? "kept a copy of the file at " + copy->string() : "could not keep a copy (" + copyError + ")") +
               " and kept the other keys");
}

// Open calls this once the path is set. After a successful move the path stays, so the next change
// creates a new file.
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

// A failed write is only logged: the map keeps the new value, and the next change tries to save
// everything again.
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
    // The path stays set, so the first change creates the file.
    if (read.status == SafeFile::ReadStatus::Missing) return;
    if (read.status == SafeFile::ReadStatus::Unreadable) {
        SetAsideBadFile(file, read.error);
        return;
    }
    std::vector<std::string> badKeys;
    auto values = Parse(read.content, badKeys);
    if (!values) return SetAsideBadFile(file, "not a JSON object");
    p.values = std::move(*values);
    // The copy has to be made now, because the next write saves the readable keys alone and the
    // others would be lost.
    if (!badKeys.empty()) KeepCopyOfBadKeys(file, read.content, badKeys);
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
    // Deleting an absent key changes nothing and costs no write.
    if (P().values.erase(key) > 0) WriteThrough();
}

void Prefs::Update(const std::map<std::string, int>& set, const std::vector<std::string>& erase) {
    // Erasing comes first, so a key in both arguments ends up with its new value.
    for (const std::string& key : erase) P().values.erase(key);
    for (const auto& [key, value] : set) P().values[key] = value;
    WriteThrough();
}

std::vector<std::string> Prefs::KeysWithPrefix(const std::string& prefix) {
    std::vector<std::string> keys;
    // In a sorted map the matches stand together from lower_bound on: with aa, ab, abc and b,
    // prefix ab starts at ab and stops at b.
    for (auto it = P().values.lower_bound(prefix); it != P().values.end() && it->first.rfind(prefix, 0) == 0; ++it)
        keys.push_back(it->first);
    return keys;
}

void Prefs::DeleteAll() {
    P().values.clear();
    WriteThrough();
}

fs::path Prefs::FilePath() { return P().file.value_or(fs::path()); }
