// The windowed game end to end: `callbreak --demo` plays a seeded match through
// SDL mouse events in a real (Xvfb) window, saving a screenshot per stage.
// Runs only with a display; CTest runs it under xvfb-run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <thread>

#include "SdlTestSupport.h"
#include "backend/ServerHarness.h"
#include "app/ProcessSupport.h"
#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"

namespace {
namespace fs = std::filesystem;
using killtest::Binary;

const char* const kStages[] = {"lobby", "shuffle", "deal", "bid", "hand", "trick", "collect", "scoreboard", "quit", "end"};

std::vector<nlohmann::json> ReadRecord(const fs::path& file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

int Count(const std::vector<nlohmann::json>& record, const std::string& type) {
    int n = 0;
    for (const auto& l : record) n += l.value("type", "") == type ? 1 : 0;
    return n;
}

// Lines of the record before the first scored round, without the commitment (the
// window's salt is random, the runner's follows from the seed).
std::vector<nlohmann::json> FirstRound(const std::vector<nlohmann::json>& record) {
    std::vector<nlohmann::json> out;
    for (const auto& l : record) {
        if (l.value("type", "") == "round") break;
        out.push_back(l);
        out.back().erase("commitment");
    }
    return out;
}

// Distinct colours after dropping the low bits: a blank or single-colour image has few.
size_t ColourCount(const DecodedPng& png) {
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < png.rgba.size(); i += 4 * 7)
        colours.insert((png.rgba[i] >> 3) | (png.rgba[i + 1] >> 3) << 5 | (png.rgba[i + 2] >> 3) << 10);
    return colours.size();
}

double ChangedFraction(const DecodedPng& a, const DecodedPng& b) {
    if (a.rgba.size() != b.rgba.size()) return 1;
    size_t changed = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        if (std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 1] - b.rgba[i + 1]) + std::abs(a.rgba[i + 2] - b.rgba[i + 2]) > 24)
            ++changed;
    return static_cast<double>(changed) / static_cast<double>(a.rgba.size() / 4);
}

class WindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs a display (CTest runs this under xvfb-run)";
    }
    // The scratch folder stays when the test fails, to be looked into.
    void TearDown() override {
        if (HasFailure()) scratch.Keep();
    }
    // Runs callbreak with the arguments, its output in out.txt; its exit code.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), Binary().string());
        const fs::path out = root / "out.txt";
        return ForkedChild(args, {.env = {"SDL_AUDIODRIVER=dummy"}, .out = out, .err = out})
            .ExitCodeWithin(std::chrono::minutes(10));
    }
    ScratchFolder scratch{"callbreak-e2e"};
    const fs::path root = scratch.path;
};
}  // namespace

TEST_F(WindowEndToEnd, DemoPlaysAWholeSeededMatchThroughSdlInputAndSavesEveryStage) {
    const fs::path shots = root / "shots", record = root / "window.jsonl", simRecord = root / "sim.jsonl";
    std::vector<std::string> args{"--demo", "--seed", "7", "--speed", "4", "--perf", "--data-dir", (root / "data").string(),
                                  "--record", record.string(), "--screenshots", shots.string()};
    // CB_WINDOW_SIZE ("720x1280"): the window's size, else the program's default.
    int width = 0, height = 0;
    if (const char* size = std::getenv("CB_WINDOW_SIZE"); size && std::sscanf(size, "%dx%d", &width, &height) == 2)
        args.insert(args.end(), {"--width", std::to_string(width), "--height", std::to_string(height)});
    ASSERT_EQ(Run(args), 0)
        << std::ifstream(root / "out.txt").rdbuf();
    // A virtual X server renders GL only on the CPU: the window draws in software there.
    const std::string out = ReadText(root / "out.txt");
    EXPECT_NE(out.find("perf: renderer software"), std::string::npos) << out;

    // The record holds one whole match of five rounds, each card legal when played.
    const auto lines = ReadRecord(record);
    EXPECT_EQ(Count(lines, "match"), 1);
    EXPECT_EQ(Count(lines, "deal"), 5);
    EXPECT_EQ(Count(lines, "call"), 20);
    EXPECT_EQ(Count(lines, "play"), 260);
    EXPECT_EQ(Count(lines, "trick"), 65);
    EXPECT_EQ(Count(lines, "round"), 5);
    EXPECT_EQ(Count(lines, "end"), 1);
    for (const auto& l : lines)
        if (l.value("type", "") == "play") {
            const auto& legal = l.at("legal");
            EXPECT_NE(std::find(legal.begin(), legal.end(), l.at("card")), legal.end()) << l.dump();
        }

    // The first round matches the headless runner's for the same seed: the window's
    // real input and real time change nothing of the game.
    ASSERT_EQ(Run({"sim", "--matches", "1", "--seed", "7", "--human", "random", "--record", simRecord.string()}), 0);
    EXPECT_EQ(FirstRound(lines), FirstRound(ReadRecord(simRecord)));
    // The window sealed the match with a salt of its own, and its deals check out.
    ASSERT_TRUE(lines.front().contains("commitment"));
    EXPECT_NE(lines.front()["commitment"], ReadRecord(simRecord).front()["commitment"]);
    EXPECT_EQ(Run({"verify", record.string()}), 0) << ReadText(root / "out.txt");
    EXPECT_NE(ReadText(root / "out.txt").find("fair: 1; differ: 0"), std::string::npos) << ReadText(root / "out.txt");

    // Every stage was saved, shows something, and differs from the stage before.
    DecodedPng previous;
    for (const char* stage : kStages) {
        const fs::path file = shots / (std::string(stage) + ".png");
        ASSERT_TRUE(fs::exists(file)) << stage;
        const DecodedPng png = ReadStoredPng(file);
        EXPECT_TRUE(png.crcOk) << stage;
        EXPECT_GE(png.width, 640) << stage;
        if (width > 0) {
            EXPECT_EQ(png.width, width) << stage;
            EXPECT_EQ(png.height, height) << stage;
        }
        EXPECT_GT(ColourCount(png), 40u) << stage << " looks blank";
        if (!previous.rgba.empty()) {
            EXPECT_GT(ChangedFraction(previous, png), 0.005) << stage << " repeats the stage before";
        }
        previous = png;
    }
}

TEST(WindowWithoutDisplay, ExitsWithOneClearLineAndCodeTwo) {
    ScratchFolder scratch;
    const fs::path out = scratch / "out.txt";
    EXPECT_EQ(ForkedChild({Binary().string(), "--data-dir", (scratch / "data").string()},
                          {.env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, .out = out, .err = out})
                  .ExitCodeWithin(std::chrono::minutes(2)),
              2);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("xvfb-run"), std::string::npos);
    EXPECT_NE(lines[0].find("callbreak sim"), std::string::npos);
}

namespace {
// The lobby's way to an online table in a real window: `callbreak --demo --online`
// against a real callbreak-server makes a table through PLAY ONLINE and CREATE
// TABLE, a person joins by the printed code from `callbreak online`, the demo starts
// the match from the waiting room and plays it to its end.
TEST_F(WindowEndToEnd, OnlineDemoGoesFromTheLobbyThroughTheWaitingRoomToTheMatchsEnd) {
    ServerProcess server(root, "sqlite:" + (root / "server.sqlite").string(),
                         nlohmann::json{{"startingBalance", 1000}, {"online", {{"botDelayMs", 100}, {"roundPauseMs", 1000}}}});
    ASSERT_TRUE(server.Start()) << server.Log();
    const fs::path shots = root / "online-shots", out = root / "demo.txt";
    std::vector<std::string> args{Binary().string(), "--demo", "--online", "--backend", server.Url(), "--speed", "4",
                                  "--data-dir", (root / "demo").string(), "--screenshots", shots.string()};
    int width = 0, height = 0;
    if (const char* size = std::getenv("CB_WINDOW_SIZE"); size && std::sscanf(size, "%dx%d", &width, &height) == 2)
        args.insert(args.end(), {"--width", std::to_string(width), "--height", std::to_string(height)});
    ForkedChild demo(args, {.env = {"SDL_AUDIODRIVER=dummy"}, .out = out, .err = out});
    std::string code;
    for (int i = 0; i < 1200 && code.empty(); ++i) {  // two minutes at most
        const std::string text = ReadText(out);
        if (auto at = text.find("online table "); at != std::string::npos && text.size() >= at + 19)
            code = text.substr(at + 13, 6);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(code.size(), 6u) << ReadText(out);
    fs::create_directories(root / "asha");
    ForkedChild asha({Binary().string(), "online", "--server", server.Url(), "--join", code, "--human", "ai", "--name",
                      "Asha", "--data-dir", (root / "asha").string()},
                     {.out = root / "asha.txt", .err = root / "asha.txt"});
    EXPECT_EQ(demo.ExitCodeWithin(std::chrono::minutes(10)), 0) << ReadText(out);
    EXPECT_EQ(asha.ExitCodeWithin(std::chrono::minutes(2)), 0) << ReadText(root / "asha.txt");
    for (const char* stage : {"lobby", "online", "waiting", "bid", "hand", "trick", "scoreboard", "quit", "end"}) {
        const fs::path file = shots / (std::string(stage) + ".png");
        ASSERT_TRUE(fs::exists(file)) << stage;
        const DecodedPng png = ReadStoredPng(file);
        EXPECT_TRUE(png.crcOk) << stage;
        EXPECT_GT(ColourCount(png), 20u) << stage;
    }
}
}  // namespace
