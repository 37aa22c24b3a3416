#include "SafeFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string ErrnoText(const std::string& what, const fs::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

bool WriteAll(int fd, const std::string& content) {
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string UtcStamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}
}  // namespace

SafeFile::ReadResult SafeFile::Read(const fs::path& file) {
    ReadResult result;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return result;
        result.status = ReadStatus::Unreadable;
        result.error = ErrnoText("cannot open", file);
        return result;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = ReadStatus::Unreadable;
            result.error = ErrnoText("cannot read", file);
            ::close(fd);
            result.content.clear();
            return result;
        }
        if (n == 0) break;
        result.content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    result.status = ReadStatus::Ok;
    return result;
}

bool SafeFile::SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SafeFile::WriteAtomically(const fs::path& file, const std::string& content, std::string* error) {
    fs::path temp = file;
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetError(error, ErrnoText("cannot create", temp));
        return false;
    }
    if (!WriteAll(fd, content) || ::fsync(fd) != 0) {
        SetError(error, ErrnoText("cannot write", temp));
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        SetError(error, ErrnoText("cannot replace", file));
        ::unlink(temp.c_str());
        return false;
    }
    if (!SyncFolder(file.parent_path())) {
        SetError(error, ErrnoText("cannot sync the folder of", file));
        return false;
    }
    return true;
}

std::optional<fs::path> SafeFile::MoveAside(const fs::path& file, std::string* error) {
    const std::string base = file.string() + ".corrupt-" + UtcStamp();
    fs::path target = base;
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n) target = base + "-" + std::to_string(n);
    if (::rename(file.c_str(), target.c_str()) != 0) {
        SetError(error, ErrnoText("cannot move aside", file));
        return std::nullopt;
    }
    SyncFolder(file.parent_path());
    return target;
}
