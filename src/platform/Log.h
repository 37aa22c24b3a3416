#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum class LogLevel { Info, Warning, Error };

// The debug log. Lines go to the installed sink; by default errors and warnings
// go to stderr and info lines only when verbose output is on.
class Log {
public:
    using Sink = std::function<void(LogLevel, const std::string&)>;

    static void Info(const std::string& text);
    static void Warning(const std::string& text);
    static void Error(const std::string& text);
    // Replaces the sink; returns the one installed before.
    static Sink SetSink(Sink sink);
    static void SetVerbose(bool verbose);
    // Whether an info line would reach anyone: lines costly to build are built only then.
    static bool InfoWanted();
};

// Captures every line while alive (for tests); restores the previous sink after.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line { LogLevel level; std::string text; };
    std::vector<Line> Lines() const;
    // True when some line equals text exactly.
    bool Contains(const std::string& text) const;
    // True when some line of the level equals text exactly.
    bool Contains(LogLevel level, const std::string& text) const;
    int Count(const std::string& text) const;
    void Clear();

private:
    mutable std::mutex mutex;
    std::vector<Line> lines;
    Log::Sink previous;
};
