#pragma once
// A forked child process that a test kills (SIGKILL) at a moment of its choosing:
// after the child acknowledged some steps over its pipe, after a pause, or not at
// all when it ends by itself. The child is a function of the test or a program it
// starts. It is killed and reaped at the latest when the ForkedChild goes, so a
// failed assertion leaves no process behind (and it dies with a crashed test).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

// How ForkedChild starts a program.
struct ProgramOptions {
    // "NAME=value" sets a variable for the program, a plain "NAME" removes it.
    std::vector<std::string> env{};
    // Files that take the program's stdout and stderr (empty: the test's own); one
    // file may take both. Made anew unless append is set. stdin is /dev/null.
    std::filesystem::path out{}, err{};
    bool append = false;
    // A descriptor the program inherits; every other one above stderr is closed.
    int keepFd = -1;
};

class ForkedChild {
public:
    // Forks; the child runs body(ackFd) and ends with _exit(0) if body returns. The
    // acknowledgement pipe is closed on exec.
    explicit ForkedChild(const std::function<void(int ackFd)>& body) { Fork(body); }

    // Starts the program args[0] (looked up on PATH when it has no slash) with the
    // arguments after it; exit code 127 when it cannot be started. Everything the
    // child does between fork and exec is async-signal-safe, so tests with threads
    // may use it.
    ForkedChild(const std::vector<std::string>& args, const ProgramOptions& options) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> names;
        for (const std::string& e : options.env) names.push_back(e.substr(0, e.find('=')) + "=");
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) {
            bool replaced = false;
            for (const std::string& n : names) replaced = replaced || std::string_view(*e).starts_with(n);
            if (!replaced) envp.push_back(*e);
        }
        for (const std::string& e : options.env)
            if (e.find('=') != std::string::npos) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
        const std::string out = options.out.string(), err = options.err.string();
        const bool sameFile = !out.empty() && out == err;
        const int keep = options.keepFd;
        Fork([&](int) {
            const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) ::_exit(127);
            if (!out.empty()) {
                const int fd = ::open(out.c_str(), flags, 0644);
                if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(127);
                if (sameFile && ::dup2(fd, STDERR_FILENO) < 0) ::_exit(127);
            }
            if (!err.empty() && !sameFile) {
                const int fd = ::open(err.c_str(), flags, 0644);
                if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(127);
            }
            if (keep > 3) ::close_range(3, keep - 1, 0);
            ::close_range(keep >= 3 ? keep + 1 : 3, ~0U, 0);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        });
    }
    ~ForkedChild() {
        Kill();
        if (acks >= 0) ::close(acks);
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }

    // Reads up to n acknowledgements (ints written by the child): the last one, or
    // last as given when none came before the child closed the pipe.
    int ReadAcks(int n, int last) {
        int value = 0;
        for (int read = 0; read < n && acks >= 0 && ::read(acks, &value, sizeof value) == sizeof value; ++read)
            last = value;
        return last;
    }
    // Reads every acknowledgement still in the pipe (once the child has ended).
    int DrainAcks(int last) { return ReadAcks(1 << 30, last); }

    // True when the child ends by itself within the time (it is then reaped).
    bool EndsWithin(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            if (Reaped(WNOHANG)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Reaped(WNOHANG);
    }
    // Sends the signal unless the child has ended.
    void Signal(int signal) {
        if (Started() && !Reaped(WNOHANG)) ::kill(pid, signal);
    }
    // Kills the child unless it has ended, and reaps it; its wait status.
    int Kill() {
        Signal(SIGKILL);
        return Wait();
    }
    // Waits for the child to end; its wait status.
    int Wait() {
        Reaped(0);
        return status;
    }
    // Waits up to the time for the child to end, killing it when it has not; its
    // exit code, 128 + the signal that ended it, or -1 when it had to be killed.
    int ExitCodeWithin(std::chrono::milliseconds time) {
        if (!EndsWithin(time)) {
            Kill();
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    void Fork(const std::function<void(int ackFd)>& body) {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // Dies with the test process, even when that crashes.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
            ::close(fds[0]);
            body(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        if (pid < 0) ::close(fds[0]);
        else acks = fds[0];
    }
    bool Reaped(int options) {
        if (!Started() || reaped) return reaped;
        if (::waitpid(pid, &status, options) == pid) reaped = true;
        return reaped;
    }

    pid_t pid = -1;
    int acks = -1;
    int status = 0;
    bool reaped = false;
};
