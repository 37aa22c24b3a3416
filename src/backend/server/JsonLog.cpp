/*
 * Turns a log call into one line of JSON text and writes it straight to file descriptor 1, past
 * any stream buffer. Info and Error put the message among the fields and hand them to Write, which
 * serialises the line and sends it under a lock shared by the whole process.
 */
#include "JsonLog.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>

namespace {
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}
}  // namespace

void JsonLog::Write(const std::string& level, nlohmann::json fields) {
    nlohmann::json line = {{"time", UtcNow()}, {"level", level}};
    // Fields are copied last, so one named "time" or "level" replaces the added value.
    for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    size_t written = 0;
    // One write may take only part of the text, so the lock covers the whole loop.
    while (written < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0) break;  // a closed log never stops the server
        written += static_cast<size_t>(n);
    }
}

void JsonLog::Info(const std::string& msg, nlohmann::json fields) {
    fields["msg"] = msg;
    Write("info", std::move(fields));
}

void JsonLog::Error(const std::string& msg, nlohmann::json fields) {
    fields["msg"] = msg;
    Write("error", std::move(fields));
}
