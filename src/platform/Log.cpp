/*
 * Sends log lines to one replaceable sink, with stderr as the default. LogCapture swaps in a sink
 * of its own that records lines under a separate lock, and puts the previous one back when
 * destroyed.
 */
#include "Log.h"

#include <atomic>
#include <cstdio>

namespace {
std::mutex sinkMutex;
// Both flags are atomic because InfoWanted reads them without taking sinkMutex.
std::atomic<bool> verbose{false};
std::atomic<bool> customSink{false};

void DefaultSink(LogLevel level, const std::string& text) {
    if (level == LogLevel::Error) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
    } else if (level == LogLevel::Warning) {
        std::fprintf(stderr, "warning: %s\n", text.c_str());
    } else if (verbose) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

Log::Sink& CurrentSink() {
    static Log::Sink sink = DefaultSink;
    return sink;
}

void Write(LogLevel level, const std::string& text) {
    // Quiet info lines cost nothing unless someone listens.
    if (level == LogLevel::Info && !Log::InfoWanted()) return;
    Log::Sink sink;
    {
        std::lock_guard lock(sinkMutex);
        // The copy lets the call run unlocked, so a sink may itself log or call SetSink without a
        // deadlock.
        sink = CurrentSink();
    }
    if (sink) sink(level, text);
}
}  // namespace

bool Log::InfoWanted() { return customSink || verbose; }
void Log::Info(const std::string& text) { Write(LogLevel::Info, text); }
void Log::Warning(const std::string& text) { Write(LogLevel::Warning, text); }
void Log::Error(const std::string& text) { Write(LogLevel::Error, text); }

Log::Sink Log::SetSink(Sink sink) {
    std::lock_guard lock(sinkMutex);
    Sink old = CurrentSink();
    using Fn = void (*)(LogLevel, const std::string&);
    const Fn* target = sink ? sink.target<Fn>() : nullptr;
    // Putting DefaultSink back, as the end of a LogCapture can, must not count as someone
    // listening, or InfoWanted would stay true with verbose off.
    customSink = sink && !(target && *target == &DefaultSink);
    CurrentSink() = sink ? std::move(sink) : Sink(DefaultSink);
    return old;
}

void Log::SetVerbose(bool on) { verbose = on; }

LogCapture::LogCapture() {
    previous = Log::SetSink([this](LogLevel level, const std::string& text) {
        std::lock_guard lock(mutex);
        lines.push_back({level, text});
    });
}

// Nested captures must end in reverse order: previous may be the sink of an outer capture, which
// points to that object.
LogCapture::~LogCapture() { Log::SetSink(previous); }

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(mutex);
    return lines;
}

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

bool LogCapture::Contains(LogLevel level, const std::string& text) const {
    std::lock_guard lock(mutex);
    for (const auto& line : lines)
        if (line.level == level && line.text == text) return true;
    return false;
}

// Takes the mutex itself, which is not recursive, so Contains(text) calls it without holding the
// lock.
int LogCapture::Count(const std::string& text) const {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& line : lines) n += line.text == text ? 1 : 0;
    return n;
}

void LogCapture::Clear() {
    std::lock_guard lock(mutex);
    lines.clear();
}
