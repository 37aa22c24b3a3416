#pragma once
// A forked child process that a test kills (SIGKILL) at a moment of its choosing:
// after the child acknowledged some steps over its pipe, after a pause, or not at
// all when it ends by itself. The child is killed and reaped at the latest when the
// ForkedChild goes, so a failed assertion leaves no process behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

class ForkedChild {
public:
    // Forks; the child runs body(ackFd) and ends with _exit(0) if body returns. The
    // acknowledgement pipe is closed on exec.
    explicit ForkedChild(const std::function<void(int ackFd)>& body) {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            body(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        if (pid < 0) ::close(fds[0]);
        else acks = fds[0];
    }
    ~ForkedChild() {
        Kill();
        if (acks >= 0) ::close(acks);
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool Started() const { return pid > 0; }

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
    // Kills the child unless it has ended, and reaps it; its wait status.
    int Kill() {
        if (Started() && !reaped) ::kill(pid, SIGKILL);
        return Wait();
    }
    // Waits for the child to end; its wait status.
    int Wait() {
        Reaped(0);
        return status;
    }

private:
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
