#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

// The finished online matches' records, one JSON Lines file per UTC day in a
// folder: DIR/online-YYYY-MM-DD.jsonl. A record goes out in one write, whole or
// not at all (a failed write is cut back), and reaches the disk before Append returns.
class DailyRecords {
public:
    explicit DailyRecords(std::filesystem::path folder) : folder(std::move(folder)) {}

    // False with why when the folder cannot be made or is not writable.
    bool Ready(std::string& why);
    // Appends one match's lines to the file of the day unixSeconds falls in.
    bool Append(const std::string& record, int64_t unixSeconds, std::string& why);
    std::filesystem::path FileOf(int64_t unixSeconds) const;

private:
    std::filesystem::path folder;
    std::mutex mutex;
};
