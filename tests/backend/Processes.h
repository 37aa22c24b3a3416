/*
 * Runs helper programs for tests on POSIX systems and collects their output and exit codes.
 * StartProgram forks and executes, WaitProgram polls for the end, and RunProgram joins the two and
 * kills a program that overruns. A caller that uses StartProgram directly has to wait for the
 * process itself, or it remains as a zombie.
 */
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Starts a program with its output in logFile; -1 when it could not start.
inline pid_t StartProgram(const std::vector<std::string>& args, const std::filesystem::path& logFile) {
    // The pointers refer to the strings in args, which outlive the exec; execv needs the closing
    // null.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Built before the fork so that the child need not allocate memory there.
    const std::string log = logFile.string();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Append mode lets successive programs share one log. The descriptor closes on exec, but
        // its dup2 copies stay open.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // A program that cannot be executed still returns a pid here and ends with code 127.
    return pid;
}

// Waits for the program to end; its exit code, 128 + signal, or -1 on timeout.
inline int WaitProgram(pid_t pid, double timeoutSeconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A program ended by signal 9 gives 137.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs a program to its end; its exit code.
inline int RunProgram(const std::vector<std::string>& args, const std::filesystem::path& logFile,
                      double timeoutSeconds = 120) {
    pid_t pid = StartProgram(args, logFile);
    if (pid < 0) return -1;
    int code = WaitProgram(pid, timeoutSeconds);
    if (code == -1) {
        ::kill(pid, SIGKILL);
        // Collects the killed process, while code still reports the timeout as -1.
        WaitProgram(pid);
    }
    return code;
}

// A file that cannot be opened reads as empty text.
inline std::string ReadText(const std::filesystem::path& file) {
    std::string text;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}
