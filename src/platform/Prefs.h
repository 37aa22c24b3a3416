#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Integer preferences by name. With a file open, every set is written through to
// it (write a temporary file, then rename over the old one), so a crash never
// leaves a torn file. Without a file the values live in memory only.
class Prefs {
public:
    // Loads the file (a missing file is an empty store). A file that is not a JSON
    // object (or cannot be read) is moved aside with an error in the log, and the
    // store starts empty. Keys whose values are not 32-bit integers are ignored
    // with an error, a copy of the file kept aside; every other key is kept.
    static void Open(const std::filesystem::path& file);
    // Forgets every value and detaches from the file (in-memory from then on).
    static void Close();
    static bool HasKey(const std::string& key);
    static int GetInt(const std::string& key, int defaultValue = 0);
    // Returns only after the new value is on disk (when a file is open).
    static void SetInt(const std::string& key, int value);
    static void DeleteKey(const std::string& key);
    // Sets and deletes several keys in one write: after a crash the file holds all
    // of the change or none of it. Returns only after it is on disk.
    static void Update(const std::map<std::string, int>& set, const std::vector<std::string>& erase = {});
    // The keys that start with prefix, in sorted order.
    static std::vector<std::string> KeysWithPrefix(const std::string& prefix);
    static void DeleteAll();
    static std::filesystem::path FilePath();
};
