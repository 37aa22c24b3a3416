#include "DataDir.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "Log.h"

namespace fs = std::filesystem;

namespace {
std::optional<fs::path>& Chosen() {
    static std::optional<fs::path> dir;
    return dir;
}

std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

fs::path HomeFolder() {
    if (auto home = Env("HOME")) return *home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return fs::temp_directory_path();
}
}  // namespace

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
    if (ec) Log::Error("DataDir: cannot create " + dir.string() + ": " + ec.message());
    return dir;
}

fs::path DataDir::File(const std::string& name) { return Path() / name; }
