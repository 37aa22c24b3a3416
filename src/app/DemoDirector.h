#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/Log.h"

class HumanDriver;
class DemoHost;

// Plays one seeded match by itself: the human seat is driven by HumanDriver, whose
// taps travel as the host's real input (SDL mouse events in the window, pointer
// events in the browser); with a folder it saves
// a screenshot at each stage (lobby, shuffle, deal, bid, hand, trick, collect,
// scoreboard, quit, end) and quits when the match is over.
class DemoDirector {
public:
    DemoDirector(DemoHost& host, uint64_t seed, std::filesystem::path screenshots, double idleProbeSeconds);
    // Plays today's Call Break daily deal instead: pictures of the daily panel before
    // the match ("daily"), of what the bots knew at its end ("bots-knew") and of its
    // leaderboard after it ("daily-board").
    void PlayDailyDeal();
    ~DemoDirector();
    DemoDirector(const DemoDirector&) = delete;
    DemoDirector& operator=(const DemoDirector&) = delete;

    // Engine seconds between two of the driven seat's moves (so a viewer can follow).
    double moveInterval = 0.3;
    // At an online table: the lobby's PLAY ONLINE, CREATE TABLE, the waiting room
    // (the code printed as "online table CODE"), START once a person joined or
    // after onlineWaitSeconds of real time, then the match.
    bool online = false;
    double onlineWaitSeconds = 20;
    // At an online table: join this code on the lobby's letter pad instead of making a table.
    std::string onlineJoin;
    // Seconds of engine time after which the demo gives up.
    double timeLimit = 1800;
    const std::vector<std::string>& Saved() const { return saved; }
    // The worst CPU milliseconds of one frame (update + draw) while the shuffle gathers the deck.
    double GatherWorstCpuMs() const { return gatherWorst; }
    int GatherFrames() const { return gatherFrames; }

private:
    struct Shot {
        std::string name;
        double notBefore;
        bool hold;    // keeps the driven seat still until the picture is taken
        bool settle;  // waits until nothing animates (at most 2 s)
    };
    void BeforeFrame();
    void AfterDraw();
    void Want(const std::string& name, double delay, bool hold, bool settle);
    bool Holding() const;
    bool HandReady() const;
    void DriveHuman();
    // The online steps in the lobby; true while they hold the driver back.
    bool DriveOnlineLobby();
    bool TapButton(const std::string& name);
    void ForwardInputToHost();
    void OnLog(LogLevel level, const std::string& text);
    void Subscribe();
    void CheckIdleProbe();
    void WantDailyShots();

    DemoHost& host;
    std::unique_ptr<HumanDriver> driver;
    std::filesystem::path folder;
    std::vector<Shot> wanted;
    std::set<std::string> taken;
    std::vector<std::string> saved;
    Log::Sink previousSink;
    uint64_t seed;
    int matchesStarted = 0, dealsDone = 0;
    bool matchOver = false;
    bool daily = false;
    bool inputInFlight = false;  // the driver's last input is with the host, not yet delivered
    double lastMove = -1, endAt = -1;
    double idleProbe = 0, idleCpu = -1, probeCpu0 = 0;
    std::chrono::steady_clock::time_point probeWall0;
    bool probing = false;
    int onlineStep = 0;
    size_t keysTyped = 0;
    std::chrono::steady_clock::time_point waitingSince;
    double gatherFrom = -1, gatherWorst = 0;
    int gatherFrames = 0;
    // The match events this listens to, dropped with it.
    std::vector<Connection> connections;
};
