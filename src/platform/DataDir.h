#pragma once
#include <filesystem>
#include <optional>
#include <string>

// The app's data folder: --data-dir when given, else $XDG_DATA_HOME/callbreak,
// else ~/.local/share/callbreak. Created on first use.
class DataDir {
public:
    // Decides the folder from the flag value (if any) and the environment.
    static std::filesystem::path Resolve(const std::optional<std::string>& flag);
    static void Set(const std::filesystem::path& dir);
    // Forgets Set(): the folder comes from the environment again.
    static void Reset();
    // The folder, created if missing.
    static std::filesystem::path Path();
    // A file inside the folder.
    static std::filesystem::path File(const std::string& name);
    // Makes the folder if missing and takes its lock file ("lock") for this
    // process, so that a data folder has one owner at a time. False, with one line
    // saying why, when the folder cannot be used or another process owns it.
    // Claiming the folder already claimed is a no-op; claiming another releases it.
    static bool Claim(const std::filesystem::path& dir, std::string& why);
    static void ReleaseClaim();
};
