#pragma once
#include <filesystem>
#include <optional>
#include <string>

// Crash-safe file helpers shared by the stores that keep small files in the data
// folder: atomic replacement, reading with a clear error, and keeping a bad file
// aside instead of dropping it.
class SafeFile {
public:
    enum class ReadStatus { Ok, Missing, Unreadable };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        std::string content;
        std::string error;  // why the file could not be read
    };

    // Reads the whole file; a missing file is not an error.
    static ReadResult Read(const std::filesystem::path& file);
    // Replaces the file with content: write a temporary file in the same folder,
    // fsync it, rename it over the file and fsync the folder. On failure the old
    // file is untouched and error (when given) says why.
    static bool WriteAtomically(const std::filesystem::path& file, const std::string& content,
                                std::string* error = nullptr);
    // Renames the file to "<file>.corrupt-<UTC time>" (made unique); returns the
    // new path, or nullopt when the rename failed.
    static std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                                          std::string* error = nullptr);
    // fsyncs a folder so a rename inside it is durable.
    static bool SyncFolder(const std::filesystem::path& folder);
};
