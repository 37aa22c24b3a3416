/*
 * Answers the app's questions about the device it runs on and passes requests such as opening a
 * web address on to the system. Settings, test overrides and the cached identifier sit in one
 * DeviceState, taken from the current AppContext by D(). Browser processes and the launch switch
 * belong to the process and sit in Launched(), so Device::Reset puts the first group back to its
 * defaults and leaves the second alone. All clock readings go through Now(), so one fixed time
 * governs both the UTC stamp and the local date.
 */
#include "Device.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <random>
#ifndef __EMSCRIPTEN__
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif
#include <spawn.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <sys/wait.h>
#include <vector>

#include "AppContext.h"
#include "DataDir.h"
#include "Engine.h"
#include "Log.h"
#include "SafeFile.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): <unistd.h> declares it only with _GNU_SOURCE

namespace {
struct DeviceState {
    std::filesystem::path idFile;  // where the cached identifier came from
    std::string id;
    std::optional<NetworkReachability> forced;  // set by SetInternetReachability
    bool machineState = false;
    bool loopbackCounts = false;
    std::string lastUrl;
    std::optional<std::chrono::system_clock::time_point> fixedNow;
    bool testVibrator = false;
    int vibrations = 0;
};

DeviceState& D() { return AppContext::Current().Part<DeviceState>(); }

// The process's own: the launched browsers not yet reaped, and whether to launch any.
struct Openers {
    // Each child stays here until ReapOpeners collects its exit status; without that, finished
    // ones would remain as zombies.
    std::vector<pid_t> pids;
    bool launch = true;
};
Openers& Launched() {
    static Openers openers;
    return openers;
}

// Accepts exactly 32 hex digits in either case, the shape NewIdentifier makes. The cast matters
// because isxdigit is undefined for a negative char.
bool IsIdentifier(const std::string& text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Joins four random 32-bit draws, each padded to eight hex digits, so the length is always 32: a
// draw of 42 adds "0000002a".
std::string NewIdentifier() {
    std::random_device device;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
        id += part;
    }
    return id;
}

// Returns the stored identifier, or makes and saves a new one. Trailing white space is trimmed
// before the check because the file is written with a newline at its end.
std::string ReadIdentifier(const std::filesystem::path& file) {
    SafeFile::ReadResult read = SafeFile::Read(file);
    std::string text = read.content;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (read.status == SafeFile::ReadStatus::Ok && IsIdentifier(text)) return text;
    std::string id = NewIdentifier();
    // A missing file is the ordinary first run and is not logged. One that cannot be read or has
    // the wrong shape is moved aside before its name is used again.
    if (read.status != SafeFile::ReadStatus::Missing) {
        std::string why = read.status == SafeFile::ReadStatus::Ok ? "not a device identifier" : read.error;
        std::string moveError;
        auto aside = SafeFile::MoveAside(file, &moveError);
        Log::Error("Device: unreadable device identifier file " + file.string() + " (" + why + "); " +
                   (aside ? "moved it aside to " + aside->string() : "could not move it aside (" + moveError + ")") +
                   " and made a new identifier");
        if (!aside) return id;  // never overwrite a file that could not be kept
    }
    std::string error;
    // A failed save is only logged. The new identifier is still returned, and UniqueIdentifier
    // caches it, so it holds for this run although the next one will make another.
    if (!SafeFile::WriteAtomically(file, id + "\n", &error))
        Log::Error("Device: could not save the device identifier: " + error);
    return id;
}

NetworkReachability MachineReachability(bool loopbackCounts) {
#ifdef __EMSCRIPTEN__
    // A page has no interfaces to look at: its host reports the browser's online state.
    (void)loopbackCounts;
    return NetworkReachability::ReachableViaLocalAreaNetwork;
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
    bool usable = false;
    for (ifaddrs* a = list; a && !usable; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read. Entries other than IPv4 and IPv6 say nothing about reachability here.
        if (!a->ifa_addr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6)) continue;
        const unsigned flags = a->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
        if ((flags & IFF_LOOPBACK) && !loopbackCounts) continue;
        usable = true;
    }
    // The list belongs to the caller of getifaddrs; the loop ends through its condition rather
    // than a return, so this line is always reached.
    freeifaddrs(list);
    return usable ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
#endif
}

bool HasWebScheme(const std::string& url) {
    std::string head = url.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (head.rfind("https://", 0) == 0) return url.size() > 8;
    if (head.rfind("http://", 0) == 0) return url.size() > 7;
    return false;
}

void ReapOpeners() {
    auto& openers = Launched().pids;
    // With WNOHANG, waitpid gives 0 while the child still runs, its pid once it has ended and -1
    // on an error. The last two both drop the entry, and the call never blocks.
    std::erase_if(openers, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

#ifdef __EMSCRIPTEN__
// In a browser page the address opens in a new tab.
bool LaunchOpener(const std::string& url) {
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, url.c_str());
    return true;
}
#else
bool LaunchOpener(const std::string& url) {
    std::string program = "xdg-open";
    // The argument array needs writable characters, hence the local copies. The address travels as
    // a single argument, so characters such as & or ; in it keep no special meaning.
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns its error number directly. Success means that the
    // process was started, not that a page has opened.
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        Log::Error("Device: could not launch xdg-open for " + url);
        return false;
    }
    Launched().pids.push_back(pid);
    return true;
}
#endif
}  // namespace

std::string Device::UniqueIdentifier() {
    auto& d = D();
    std::filesystem::path file = DataDir::File("device_id");
    // The cache holds for one path only: when DataDir points to another folder, the identifier is
    // read from there.
    if (d.id.empty() || d.idFile != file) {
        d.id = ReadIdentifier(file);
        d.idFile = file;
    }
    return d.id;
}

NetworkReachability Device::InternetReachability() {
    const auto& d = D();
    if (d.forced) return *d.forced;
    if (d.machineState) return MachineReachability(d.loopbackCounts);
    return NetworkReachability::ReachableViaLocalAreaNetwork;
}

void Device::SetInternetReachability(NetworkReachability state) { D().forced = state; }

void Device::UseMachineNetworkState(bool loopbackCounts) {
    D().machineState = true;
    D().loopbackCounts = loopbackCounts;
}

bool Device::OpenUrl(const std::string& url) {
    ReapOpeners();
    if (!HasWebScheme(url)) return false;
    // Recorded before the launch switch is looked at, so LastOpenedUrl also works with launching
    // off. A refused address leaves the previous one in place.
    D().lastUrl = url;
    if (!Launched().launch) return true;
    return LaunchOpener(url);
}

std::string Device::LastOpenedUrl() { return D().lastUrl; }

void Device::SetLaunchBrowser(bool launch) { Launched().launch = launch; }

bool Device::CanVibrate() {
#ifdef __EMSCRIPTEN__
    if (EM_ASM_INT({ return typeof CB !== 'undefined' && CB.canVibrate() ? 1 : 0; })) return true;
#endif
    return D().testVibrator;
}

void Device::Vibrate(int milliseconds) {
    // A zero or negative duration returns before the counter, so it is neither played nor counted.
    if (milliseconds <= 0) return;
    ++D().vibrations;
#ifdef __EMSCRIPTEN__
    EM_ASM({ if (typeof CB !== 'undefined') CB.vibrate($0); }, milliseconds);
#endif
}

int Device::VibrationCount() { return D().vibrations; }

void Device::SetVibratorForTests(bool present) { D().testVibrator = present; }

void Device::Quit() { Engine::RequestQuit(); }

std::chrono::system_clock::time_point Device::Now() {
    return D().fixedNow ? *D().fixedNow : std::chrono::system_clock::now();
}

std::string Device::UtcTimestamp() {
    // Whole milliseconds are split into seconds for the calendar and a remainder for the fraction:
    // 1500 gives second 1 and ".500", printed as "1970-01-01T00:00:01.500Z".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

LocalDateTime Device::LocalNow() {
    std::time_t t = std::chrono::system_clock::to_time_t(Now());
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0, hence the two corrections; the other fields are
    // used as they are.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void Device::SetNowForTests(std::optional<std::chrono::system_clock::time_point> now) { D().fixedNow = now; }

void Device::Reset() {
    ReapOpeners();
    // Emptying the cached id makes the next UniqueIdentifier call read the file again. Browsers
    // still running stay listed in Launched() for a later reaping.
    D() = DeviceState{};
}
