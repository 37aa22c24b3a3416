/*
 * Reads whole files up to a size cap, replaces them through a temporary file and a rename, and
 * moves or copies damaged ones to a new name beside the original. Failures come back as a return
 * value plus an optional error text, often built from errno, so that text has to be built before
 * cleanup calls can change errno. The read cap and the durability switch belong to the current
 * AppContext.
 */
#include "SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppContext.h"

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kDefaultReadLimit = std::size_t{1} << 20;
// The context's read cap.
struct ReadCap {
    std::size_t bytes = kDefaultReadLimit;
};
std::size_t& ReadLimitOfContext() { return AppContext::Current().Part<ReadCap>().bytes; }

std::string ErrnoText(const std::string& what, const fs::path& file, int code = errno) {
    return what + " " + file.string() + ": " + std::strerror(code);
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// write may take fewer bytes than asked: of 10 bytes it may take 4, and the loop goes on with the
// other 6. An interrupting signal is no failure.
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

// Whole seconds only, so two stamps taken in one second are equal; the numbering in FirstFreeName
// keeps the names apart.
std::string UtcStamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Opens without following a final link and without blocking on a FIFO, then
// refuses anything but a regular file. -1 with error set on refusal.
int OpenRegular(const fs::path& file, int flags, std::string* error, bool* missing = nullptr) {
    int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        int code = errno;
        if (missing) *missing = code == ENOENT;
        if (code == ELOOP)
            SetError(error, "cannot open " + file.string() + ": it is a symbolic link, not a regular file");
        else if (code == ENXIO)
            SetError(error, "cannot open " + file.string() + ": it is not a regular file");
        else
            SetError(error, ErrnoText("cannot open", file, code));
        return -1;
    }
    struct stat st {};
    // Looks at the descriptor, not the path, so the file checked is the one used, even if the path
    // is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(error, "cannot open " + file.string() + ": it is not a regular file");
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NONBLOCK was for the open alone; the caller gets a blocking descriptor and has to close
    // it.
    return fd;
}

// A name beside base that does not exist yet: base, else base-2, base-3, ...
template <class TryName>
std::optional<fs::path> FirstFreeName(const std::string& base, TryName tryName) {
    // tryName has to claim the name itself and return 0, EEXIST to go on to the next name, or
    // another errno to give up. Looking first and creating later would let another process take
    // the name in between.
    for (int n = 1; n < 1000; ++n) {
        fs::path target = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        int rc = tryName(target);
        if (rc == 0) return target;
        if (rc != EEXIST) return std::nullopt;
    }
    // Set here because tryName can return EEXIST without setting errno, as the lstat branch of
    // RenameNoReplace does.
    errno = EEXIST;
    return std::nullopt;
}
}  // namespace

std::size_t SafeFile::ReadLimit() { return ReadLimitOfContext(); }

// Zero brings back the default cap.
void SafeFile::SetReadLimit(std::size_t bytes) { ReadLimitOfContext() = bytes > 0 ? bytes : kDefaultReadLimit; }

SafeFile::ReadResult SafeFile::Read(const fs::path& file) {
    ReadResult result;
    const std::size_t readLimit = ReadLimit();
    bool missing = false;
    int fd = OpenRegular(file, O_RDONLY, &result.error, &missing);
    if (fd < 0) {
        // A missing file is no error: the text is cleared and the status keeps its initial value.
        if (missing) result.error.clear();
        else result.status = ReadStatus::Unreadable;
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
        // Counts the bytes read, not the size the file reports, so a file that grows meanwhile is
        // caught too. Exactly the limit is accepted: with 1048576, one byte more is refused.
        if (result.content.size() > readLimit) {
            result.status = ReadStatus::Unreadable;
            result.error = "cannot read " + file.string() + ": larger than " + std::to_string(readLimit) + " bytes";
            ::close(fd);
            result.content.clear();
            return result;
        }
    }
    ::close(fd);
    result.status = ReadStatus::Ok;
    return result;
}

int SafeFile::OpenForAppend(const fs::path& file, std::string* error) {
    return OpenRegular(file, O_WRONLY | O_APPEND | O_CREAT, error);
}

int SafeFile::OpenForReading(const fs::path& file, std::string* error) {
    return OpenRegular(file, O_RDONLY, error);
}

void SafeFile::SetDurable(bool durable) { AppContext::Current().durableWrites = durable; }
bool SafeFile::Durable() { return AppContext::Current().durableWrites; }

// A rename is sure to survive a crash only once its folder is synced. With durability off this
// reports success without doing anything. An empty folder, as from a bare file name, means the
// current one.
bool SafeFile::SyncFolder(const fs::path& folder) {
    if (!Durable()) return true;
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SafeFile::WriteAtomically(const fs::path& file, const std::string& content, std::string* error) {
    // The temporary file lies in the target's folder, because rename cannot cross file systems;
    // mkostemp fills in the X's in place.
    std::string temp = file.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, ErrnoText("cannot create", temp));
        return false;
    }
    // mkostemp makes the file accessible to its owner alone, so the mode is widened. The sync must
    // come before the rename, or a crash could leave the final name with incomplete content.
    if (::fchmod(fd, 0644) != 0 || !WriteAll(fd, content) || (Durable() && ::fsync(fd) != 0)) {
        SetError(error, ErrnoText("cannot write", temp));
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        SetError(error, ErrnoText("cannot write", temp));
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        SetError(error, ErrnoText("cannot replace", file));
        ::unlink(temp.c_str());
        return false;
    }
    // The new content is already in place here; false says that it may not survive a crash.
    if (!SyncFolder(file.parent_path())) {
        SetError(error, ErrnoText("cannot sync the folder of", file));
        return false;
    }
    return true;
}

namespace {
// Renames unless the target exists (0, or the errno).
int RenameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef __EMSCRIPTEN__
    // A browser page's file system has no renameat2; one thread owns it, so nothing
    // can create the target between the look and the rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#else
    // The kernel checks and renames in one step, so a target that appears at the last moment is
    // not overwritten.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
#endif
}
}  // namespace

std::optional<fs::path> SafeFile::MoveAside(const fs::path& file, std::string* error) {
    auto target = FirstFreeName(file.string() + ".corrupt-" + UtcStamp(), [&](const fs::path& name) {
        return RenameNoReplace(file, name);
    });
    if (!target) {
        SetError(error, ErrnoText("cannot move aside", file));
        return std::nullopt;
    }
    // The result is ignored: the move has happened, and a failure would tell the caller that the
    // file is still there.
    SyncFolder(file.parent_path());
    return target;
}

bool SafeFile::ClearDatabaseSidecars(const fs::path& database, std::vector<std::string>& moved, std::string* error) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const fs::path sidecar = database.string() + suffix;
        struct stat st {};
        // An absent sidecar or a regular file is left alone. A symbolic link counts as not
        // regular, as lstat does not follow it.
        if (::lstat(sidecar.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        const auto aside = MoveAside(sidecar, error);
        // Stops at the first failure; moved still lists what was moved before it.
        if (!aside) return false;
        moved.push_back(sidecar.string() + " is not a regular file; moved it aside to " + aside->string());
    }
    return true;
}

std::optional<fs::path> SafeFile::KeepCopyAside(const fs::path& file, const std::string& content, std::string* error) {
    bool written = true;
    auto target = FirstFreeName(file.string() + ".corrupt-" + UtcStamp(), [&](const fs::path& name) {
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return errno;
        written = WriteAll(fd, content) && ::fsync(fd) == 0;
        ::close(fd);
        // Returns 0 even when writing failed, so the search ends instead of trying more names;
        // written carries the failure out.
        return 0;
    });
    if (!target || !written) {
        SetError(error, ErrnoText("cannot keep a copy of", file));
        return std::nullopt;
    }
    SyncFolder(file.parent_path());
    return target;
}
