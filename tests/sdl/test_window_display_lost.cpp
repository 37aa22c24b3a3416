// The windowed game on an X server of its own that dies (or drops the game's
// connection) mid-match: the game ends at once with its own exit code and one
// clear line, no crash on the way out, and its data folder stays whole
// (preferences readable, the match resumable headless). Needs Xvfb on the PATH.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProcessSupport.h"
#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"

#include <X11/Xlib.h>  // last: its macros (Status, None, True) would clash above

namespace {
namespace fs = std::filesystem;
using killtest::Binary;
using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// An Xvfb of the test's own on a display number it picks itself.
class OwnXServer {
public:
    explicit OwnXServer(const fs::path& dir) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                                "-screen", "0", "1024x768x24"},
                       ProgramOptions{.out = dir / "xvfb.out", .err = dir / "xvfb.err", .keepFd = fds[1]});
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~OwnXServer() {
        if (server) Kill(SIGKILL);
    }
    void Kill(int signal) {
        server->Signal(signal);
        if (!server->EndsWithin(std::chrono::seconds(60))) server->Kill();
        server.reset();
        // A killed server leaves its lock and socket behind.
        if (signal == SIGKILL && display.size() > 1) {
            const std::string n = display.substr(1);
            std::error_code ec;
            fs::remove("/tmp/.X" + n + "-lock", ec);
            fs::remove("/tmp/.X11-unix/X" + n, ec);
        }
    }
    std::string display;

private:
    std::optional<ForkedChild> server;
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

// The scratch folder stays when the test fails, to be looked into.
class WindowDisplayLost : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) scratch.Keep();
    }
    ScratchFolder scratch{"callbreak-xlost"};
};

TEST_F(WindowDisplayLost, TheGameEndsCleanlyAndKeepsItsDataWhenTheDisplayGoes) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    ASSERT_TRUE(fs::exists(Binary())) << Binary();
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
        std::vector<std::string> args{Binary().string(), "--demo", "--seed", "7", "--speed", "6",
                                      "--data-dir", data.string(), "--record", (dir / "record.jsonl").string()};
        args.insert(args.end(), {"--renderer", software ? "software" : "opengl"});
        ForkedChild game(args, {.env = {"DISPLAY=" + server.display, "SDL_AUDIODRIVER=dummy"},
                                .out = dir / "game.out",
                                .err = dir / "game.err"});
        // Wait for the match to be under way, however slowly the machine runs.
        const auto until = Clock::now() + std::chrono::seconds(120);
        bool endedEarly = false;
        while (!MatchUnderWay(data / "match-journal.json") && Clock::now() < until)
            if ((endedEarly = game.EndsWithin(std::chrono::milliseconds(50)))) break;
        ASSERT_FALSE(endedEarly) << ReadText(dir / "game.err");
        if (signal) server.Kill(signal);
        else DropClients(server.display);
        const bool timedOut = !game.EndsWithin(std::chrono::seconds(60));
        int status = game.Kill();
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
        ForkedChild resume({Binary().string(), "sim", "--resume", "--data-dir", data.string()},
                           {.out = dir / "resume.out", .err = dir / "resume.err"});
        if (!resume.EndsWithin(std::chrono::seconds(120))) resume.Kill();
        status = resume.Wait();
        const std::string resumed = ReadText(dir / "resume.out") + ReadText(dir / "resume.err");
        ASSERT_TRUE(WIFEXITED(status)) << resumed;
        EXPECT_EQ(WEXITSTATUS(status), 0) << resumed;
        EXPECT_EQ(resumed.find("nothing to resume"), std::string::npos) << resumed;
        EXPECT_EQ(resumed.find("aside"), std::string::npos) << resumed;
        for (const auto& entry : fs::directory_iterator(data))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << entry.path();
    }
}

}  // namespace
