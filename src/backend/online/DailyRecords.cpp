/*
 * Adds records to one file per UTC day, with the open, write and sync done under one lock. Append
 * picks the file anew for each record, so a new day starts its file without any other step. Ready
 * tells up front whether the folder can be used.
 */
#include "DailyRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

bool DailyRecords::Ready(std::string& why) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        why = "cannot make the records folder " + folder.string() + (ec ? ": " + ec.message() : "");
        return false;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        why = "cannot write in the records folder " + folder.string();
        return false;
    }
    return true;
}

// Second 86399 gives online-1970-01-01.jsonl and 86400 gives online-1970-01-02.jsonl, whatever the
// server's time zone.
std::filesystem::path DailyRecords::FileOf(int64_t unixSeconds) const {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm day{};
    gmtime_r(&t, &day);
    char name[32];
    std::strftime(name, sizeof name, "online-%Y-%m-%d.jsonl", &day);
    return folder / name;
}

bool DailyRecords::Append(const std::string& record, int64_t unixSeconds, std::string& why) {
    std::lock_guard lock(mutex);
    const auto file = FileOf(unixSeconds);
    // O_NOFOLLOW: the day's file is ours, never a link placed in the folder.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    // O_NONBLOCK makes a pipe with no reader fail here, where a plain open would hang with the
    // lock held.
    if (fd < 0) {
        why = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = file.string() + " is not a regular file";
        return false;
    }
    // Where this record begins. If 80 of 200 bytes went into a file of 500, the failed write cuts
    // it from 580 back to 500.
    const off_t start = info.st_size;
    size_t done = 0;
    while (done < record.size()) {
        // write may take just part of the text, so the loop goes on from done.
        const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = "cannot write " + file.string() + ": " + std::strerror(errno);
            if (::ftruncate(fd, start) != 0) why += " (and cannot cut it back)";
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) why = "cannot sync " + file.string();
    return synced;
}
