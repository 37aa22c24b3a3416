#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Crash-safe file helpers shared by the stores that keep small files in the data
// folder: atomic replacement, reading with a clear error, and keeping a bad file
// aside instead of dropping it. Only regular files are read or appended to: a
// symbolic link, a FIFO or a device at the path is refused without blocking.
class SafeFile {
public:
    enum class ReadStatus { Ok, Missing, Unreadable };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        std::string content;
        std::string error;  // why the file could not be read
    };

    // Reads the whole file; a missing file is not an error. A file larger than
    // ReadLimit() is unreadable.
    static ReadResult Read(const std::filesystem::path& file);
    // The size cap of Read (1 MiB unless set; the "file.maxReadBytes" setting).
    static std::size_t ReadLimit();
    static void SetReadLimit(std::size_t bytes);
    // Replaces the file with content: write a temporary file of a unique name,
    // created exclusively in the same folder, fsync it, rename it over the file and
    // fsync the folder. On failure the old file is untouched and error (when given)
    // says why.
    static bool WriteAtomically(const std::filesystem::path& file, const std::string& content,
                                std::string* error = nullptr);
    // Opens a regular file (created if missing, never through a link) for
    // appending; -1 with error set otherwise. The caller closes it.
    static int OpenForAppend(const std::filesystem::path& file, std::string* error = nullptr);
    // Opens an existing regular file for reading, never blocking; -1 with error set otherwise.
    static int OpenForReading(const std::filesystem::path& file, std::string* error = nullptr);
    // Renames the file to "<file>.corrupt-<UTC time>" (made unique); returns the
    // new path, or nullopt when the rename failed.
    static std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                                          std::string* error = nullptr);
    // Writes content to a new "<file>.corrupt-<UTC time>" beside the file, which
    // stays as it is; returns the copy's path.
    static std::optional<std::filesystem::path> KeepCopyAside(const std::filesystem::path& file,
                                                              const std::string& content,
                                                              std::string* error = nullptr);
    // Moves aside anything but a regular file at the names SQLite keeps beside a
    // database ("-journal", "-wal", "-shm"): SQLite would block on a FIFO there or
    // write through a link. Returns one line per file moved in moved; false (with
    // error) when one could not be moved.
    static bool ClearDatabaseSidecars(const std::filesystem::path& database, std::vector<std::string>& moved,
                                      std::string* error = nullptr);
    // fsyncs a folder so a rename inside it is durable.
    static bool SyncFolder(const std::filesystem::path& folder);
    // Whether WriteAtomically and SyncFolder wait for the disk (on unless turned
    // off): a runner whose data folder is thrown away afterwards turns it off.
    static void SetDurable(bool durable);
    static bool Durable();
};
