/*
 * Appends events as JSON lines to a log file and can probe, on a background thread, whether that
 * file opens for appending. Both paths go through the same open helper, so the probe meets the
 * same refusals as a real append. A mutex guards the probe thread, which is joined before another
 * one starts and before the object goes away.
 */
#include "FileAnalyticsClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/SafeFile.h"

namespace {
// Opens the file for appending (creating it, never through a link); -1 with why on failure.
int OpenForAppend(const std::filesystem::path& file, std::string& why) { return SafeFile::OpenForAppend(file, &why); }
}  // namespace

FileAnalyticsClient::FileAnalyticsClient(std::filesystem::path file) : file(std::move(file)) {}

FileAnalyticsClient::~FileAnalyticsClient() { WaitForCheck(); }

std::filesystem::path FileAnalyticsClient::File() const {
    return file.empty() ? DataDir::File("analytics.jsonl") : file;
}

void FileAnalyticsClient::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) {
    // Assigning to a std::thread that is still joinable ends the program, so the earlier check is
    // joined first.
    WaitForCheck();
    const std::filesystem::path target = File();  // decided on the calling thread
    std::lock_guard lock(checkMutex);
    // The thread gets a copy of the path and no pointer to the client. onComplete runs on this
    // thread, so it must not call WaitForCheck, which would then wait for itself.
    check = std::thread([target, onComplete = std::move(onComplete)] {
        std::string why;
        const int fd = OpenForAppend(target, why);
        DependencyStatus status = DependencyStatus::Available;
        if (fd < 0) {
            Log::Error("Analytics: " + why);
            status = DependencyStatus::UnavailableOther;
        } else {
            ::close(fd);
        }
        if (onComplete) onComplete(status);
    });
}

void FileAnalyticsClient::WaitForCheck() {
    std::lock_guard lock(checkMutex);
    if (check.joinable()) check.join();
}

void FileAnalyticsClient::LogEvent(const std::string& name) {
    const std::filesystem::path target = File();
    const std::string line = nlohmann::json{{"time", Device::UtcTimestamp()}, {"event", name}}.dump() + "\n";
    std::string why;
    const int fd = OpenForAppend(target, why);
    if (fd < 0) {
        Log::Error("Analytics: " + why);
        return;
    }
    // One write per line, so a killed app leaves whole lines behind.
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size()))
        Log::Error("Analytics: could not append to " + target.string());
    ::close(fd);
}
