// The windowed game on an X server of its own that dies (or drops the game's
// connection) mid-match: the game ends at once with its own exit code and one
// clear line, no crash on the way out, and its data folder stays whole
// (preferences readable, the match resumable headless). Needs Xvfb on the PATH.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>  // last: its macros (Status, None, True) would clash above

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path CallbreakBinary() {
    if (const char* bin = std::getenv("CB_CALLBREAK_BIN")) return bin;
    const char* dir = std::getenv("CB_TEST_BIN_DIR");
    return fs::path(dir ? dir : ".") / "src" / "app" / "callbreak";
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Starts argv with the environment additions and stdout/stderr in files.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out,
            const fs::path& err, int keepFd = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd) ::close(fd);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the process up to the limit; kills it when it is still there.
int WaitFor(pid_t pid, std::chrono::seconds limit, bool& timedOut) {
    int status = 0;
    const auto until = Clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

// An Xvfb of the test's own on a display number it picks itself.
class OwnXServer {
public:
    explicit OwnXServer(const fs::path& dir) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                    {}, dir / "xvfb.out", dir / "xvfb.err", fds[1]);
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~OwnXServer() {
        if (pid > 0) Kill(SIGKILL);
    }
    void Kill(int signal) {
        ::kill(pid, signal);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        // A killed server leaves its lock and socket behind.
        if (signal == SIGKILL && display.size() > 1) {
            const std::string n = display.substr(1);
            std::error_code ec;
            fs::remove("/tmp/.X" + n + "-lock", ec);
            fs::remove("/tmp/.X11-unix/X" + n, ec);
        }
    }
    pid_t pid = -1;
    std::string display;
};

// Has the server close the connection of every client with a top-level window.
void DropClients(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) XKillClient(dpy, children[i]);
        if (children) XFree(children);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// A match the demo has started and played into: its journal holds a round or a decision.
bool MatchUnderWay(const fs::path& journal) {
    const auto j = nlohmann::json::parse(ReadText(journal), nullptr, false);
    if (!j.is_object()) return false;
    const auto round = j.find("round");
    const auto decisions = j.find("decisions");
    return (round != j.end() && round->is_number() && round->get<int>() > 0) ||
           (decisions != j.end() && decisions->is_array() && !decisions->empty());
}

TEST(WindowDisplayLost, TheGameEndsCleanlyAndKeepsItsDataWhenTheDisplayGoes) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    ASSERT_TRUE(fs::exists(CallbreakBinary())) << CallbreakBinary();
    const fs::path scratch = fs::temp_directory_path() / ("callbreak-xlost-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    // The GL renderer meets the loss in a swap, the software one in a plain Xlib
    // call; a dropped client meets it in a read or in a write to the closed socket.
    const struct {
        const char* name;
        int signal;  // 0: the server lives on and drops the game's connection
        bool software;
    } cases[] = {{"server terminated, GL renderer", SIGTERM, false},
                 {"server killed, software renderer", SIGKILL, true},
                 {"connection dropped by the server", 0, false}};
    for (const auto& [name, signal, software] : cases) {
        SCOPED_TRACE(name);
        const fs::path dir = scratch / std::to_string(signal), data = dir / "data";
        fs::create_directories(data);
        OwnXServer server(dir);
        ASSERT_FALSE(server.display.empty()) << ReadText(dir / "xvfb.err");
        std::vector<std::string> args{CallbreakBinary().string(), "--demo", "--seed", "7", "--speed", "6",
                                      "--data-dir", data.string(), "--record", (dir / "record.jsonl").string()};
        args.insert(args.end(), {"--renderer", software ? "software" : "opengl"});
        const pid_t game = Spawn(args, {"DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy"}, dir / "game.out",
                                 dir / "game.err");
        // Wait for the match to be under way, however slowly the machine runs.
        const auto until = Clock::now() + std::chrono::seconds(120);
        int status = 0;
        bool endedEarly = false;
        while (!MatchUnderWay(data / "match-journal.json") && Clock::now() < until) {
            if (::waitpid(game, &status, WNOHANG) == game) {
                endedEarly = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(endedEarly) << ReadText(dir / "game.err");
        if (signal) server.Kill(signal);
        else DropClients(server.display);
        bool timedOut = false;
        status = WaitFor(game, std::chrono::seconds(60), timedOut);
        const std::string err = ReadText(dir / "game.err");
        ASSERT_FALSE(timedOut) << err;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
        EXPECT_EQ(WEXITSTATUS(status), 3) << err;
        EXPECT_NE(err.find("the display " + server.display + " was lost"), std::string::npos) << err;
        for (const char* crash : {"malloc", "double free", "AddressSanitizer", "Segmentation", "Abort"})
            EXPECT_EQ(err.find(crash), std::string::npos) << err;

        // Every record line is whole; the preferences read; the match goes on headless.
        std::ifstream record(dir / "record.jsonl");
        for (std::string line; std::getline(record, line);)
            EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object()) << line;
        const auto prefs = nlohmann::json::parse(ReadText(data / "prefs.json"), nullptr, false);
        EXPECT_TRUE(prefs.is_object() && prefs.contains("CoinKey")) << ReadText(data / "prefs.json");
        const pid_t resume = Spawn({CallbreakBinary().string(), "sim", "--resume", "--data-dir", data.string()}, {},
                                   dir / "resume.out", dir / "resume.err");
        status = WaitFor(resume, std::chrono::seconds(120), timedOut);
        const std::string resumed = ReadText(dir / "resume.out") + ReadText(dir / "resume.err");
        ASSERT_TRUE(WIFEXITED(status)) << resumed;
        EXPECT_EQ(WEXITSTATUS(status), 0) << resumed;
        EXPECT_EQ(resumed.find("nothing to resume"), std::string::npos) << resumed;
        EXPECT_EQ(resumed.find("aside"), std::string::npos) << resumed;
        for (const auto& entry : fs::directory_iterator(data))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << entry.path();
    }
    fs::remove_all(scratch);
}

}  // namespace
