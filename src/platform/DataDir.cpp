/*
 * Chooses the app's data folder and holds an exclusive lock on it, so that two running copies do
 * not share one. Both the choice and the claim are parts of the current AppContext, and the lock
 * is released when that context goes. Path and File only work out locations and create the folder;
 * they neither take nor check the claim, which the caller must make with Claim.
 */
#include "DataDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppContext.h"
#include "Log.h"

namespace fs = std::filesystem;

namespace {
struct ChosenDir {
    std::optional<fs::path> dir;
};
std::optional<fs::path>& Chosen() { return AppContext::Current().Part<ChosenDir>().dir; }

std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to empty text counts as unset.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The context's claim on its data folder; the lock goes with the context.
struct ClaimState {
    fs::path dir;
    int fd = -1;
    ClaimState() = default;
    ClaimState(const ClaimState&) = delete;
    ClaimState& operator=(const ClaimState&) = delete;
    ~ClaimState() {
        if (fd >= 0) ::close(fd);
    }
};

ClaimState& Held() { return AppContext::Current().Part<ClaimState>(); }

fs::path HomeFolder() {
    if (auto home = Env("HOME")) return *home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return fs::temp_directory_path();
}
}  // namespace

// A non-empty flag wins and is used as given. Otherwise XDG_DATA_HOME=/data gives /data/callbreak,
// and without it HOME=/home/me gives /home/me/.local/share/callbreak.
fs::path DataDir::Resolve(const std::optional<std::string>& flag) {
    if (flag && !flag->empty()) return *flag;
    if (auto xdg = Env("XDG_DATA_HOME")) return fs::path(*xdg) / "callbreak";
    return HomeFolder() / ".local" / "share" / "callbreak";
}

void DataDir::Set(const fs::path& dir) { Chosen() = dir; }

void DataDir::Reset() { Chosen().reset(); }

fs::path DataDir::Path() {
    fs::path dir = Chosen() ? *Chosen() : Resolve(std::nullopt);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A failure is logged but the path is still returned, so callers meet the error when they use
    // it.
    if (ec) Log::Error("DataDir: cannot create " + dir.string() + ": " + ec.message());
    return dir;
}

fs::path DataDir::File(const std::string& name) { return Path() / name; }

bool DataDir::Claim(const fs::path& dir, std::string& why) {
    auto& held = Held();
    // Claiming the held folder again keeps the lock; the paths are compared as written.
    if (held.fd >= 0 && held.dir == dir) return true;
    // The old claim goes first, so a failed claim leaves none held.
    ReleaseClaim();
    const std::string name = dir.empty() ? std::string("\"\"") : dir.string();
    if (dir.empty()) {
        why = "the data folder name is empty";
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        why = "cannot use the data folder " + name + ": " + (ec ? ec.message() : std::string("not a folder"));
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        why = "cannot write in the data folder " + name + ": " + std::strerror(errno);
        return false;
    }
    const fs::path lock = dir / "lock";
    // O_NOFOLLOW refuses a symbolic link in the lock's place, and O_NONBLOCK keeps the open from
    // waiting on a special file. O_CLOEXEC keeps the descriptor from programs started later, which
    // would otherwise hold the lock on after this one closes it.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot use the data folder " + name + ": its lock file " + lock.string() + " " +
              (fd < 0 ? std::string("cannot be opened: ") + std::strerror(errno) : "is not a regular file");
        if (fd >= 0) ::close(fd);
        return false;
    }
    // LOCK_NB fails at once instead of waiting. The lock belongs to the open descriptor, not to
    // the file's existence, so a lock file left by a crash does not block the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The reason is built before the close, which may change errno.
        why = errno == EWOULDBLOCK ? "another copy of callbreak is using the data folder " + name
                                   : "cannot lock the data folder " + name + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Stored only once the lock is held, so a valid fd in the state means a live claim.
    held.dir = dir;
    held.fd = fd;
    return true;
}

void DataDir::ReleaseClaim() {
    auto& held = Held();
    if (held.fd >= 0) ::close(held.fd);  // closing the only descriptor drops the lock
    held.fd = -1;
    held.dir.clear();
}
