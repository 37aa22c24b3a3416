// Online tables under load over real sockets on loopback: callbreak-server on a
// scratch store, tables of four people, each seat the app's own table socket
// (OnlineSocket) answering its turns at once. Every table plays one whole match,
// all at the same time; printed: the round trip of a call or card (sent, to the
// view that shows it taken) p50 and p99, the server's CPU per decision and its
// memory per table.
// CB_TEST_BIN_DIR picks the callbreak-server to measure (default: the one built
// next to this program).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "backend/ScratchPostgres.h"
#include "backend/ServerHarness.h"
#include "platform/ScratchFolder.h"
#include "services/OnlineSocket.h"

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
const char* const kHelp = R"(bench_online_load: online tables over real sockets on callbreak-server (loopback)
  --tables N     tables of four sockets playing one match each at once (default 100)
  --db KIND      sqlite (default) or postgresql (a scratch server)
  --seconds S    stop the play after S seconds even if matches go on (default: play them out)
  --think MS     each seat waits about MS milliseconds before its call or card, as a
                 person would (drawn evenly from MS/2 to 3MS/2, so the tables do not
                 decide in step; default 0: at once, so every table always has a
                 decision in flight and the round trip is the tables over the decisions
                 a second)
  --settle S     also gives the round trip of the decisions sent S seconds after the
                 start on (default 5): the matches' start (fees charged, first deals,
                 every table at once) left out
  --help         this text
CB_TEST_BIN_DIR=DIR measures DIR/src/callbreak-server instead of the one built here.
)";

// The server process's resident memory (bytes) and CPU time (seconds, user + system).
size_t ResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The next message of a type, waiting at most a minute.
json Await(OnlineSocket& socket, const std::string& type) {
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end)
        if (auto m = socket.Receive(1s); m && (*m)["type"] == type) return *m;
    return nullptr;
}

struct Seat {
    std::unique_ptr<OnlineSocket> socket;
    std::vector<double> trips;  // ms
    std::vector<Clock::time_point> sent;  // when each of those was sent
    int decisions = 0;
    bool over = false;
};

// Plays the seat's turns until the match is over (or nothing comes for a minute).
void Play(Seat& seat, Clock::time_point until, std::chrono::milliseconds think, uint32_t seed) {
    std::minstd_rand random(seed);
    std::uniform_int_distribution<int64_t> thinking(think.count() / 2, think.count() * 3 / 2);
    int sentStep = -1, lastAnswered = -1;
    Clock::time_point sentAt;
    auto quiet = Clock::now();
    while (Clock::now() - quiet < 60s && Clock::now() < until) {
        auto m = seat.socket->Receive(1s);
        if (!m) continue;
        quiet = Clock::now();
        const std::string type = (*m)["type"];
        if (type == "over") {
            seat.over = true;
            return;
        }
        if (type != "view") continue;
        const int step = (*m)["step"];
        if (sentStep >= 0 && step > sentStep) {
            seat.trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count());
            seat.sent.push_back(sentAt);
            sentStep = -1;
        }
        const std::string phase = (*m)["phase"];
        if ((*m)["turn"] != (*m)["you"] || step == lastAnswered || (phase != "calling" && phase != "playing")) continue;
        if (think.count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(thinking(random)));
        lastAnswered = sentStep = step;
        sentAt = Clock::now();
        ++seat.decisions;
        if (phase == "calling")
            seat.socket->Send({{"type", "call"}, {"tricks", 2}, {"step", step}});
        else
            seat.socket->Send({{"type", "card"}, {"card", (*m)["legal"][0]}, {"step", step}});
    }
}
}  // namespace

int main(int argc, char** argv) {
    int tableCount = 100;
    std::string kind = "sqlite";
    double limit = 0;
    int thinkMs = 0;
    double settle = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "--tables" && i + 1 < argc) tableCount = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--db" && i + 1 < argc) kind = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc) limit = std::atof(argv[++i]);
        else if (arg == "--think" && i + 1 < argc) thinkMs = std::clamp(std::atoi(argv[++i]), 0, 60000);
        else if (arg == "--settle" && i + 1 < argc) settle = std::max(0.0, std::atof(argv[++i]));
        else {
            std::cerr << kHelp;
            return 2;
        }
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (!std::getenv("CB_TEST_BIN_DIR")) {
        auto binDir = std::filesystem::absolute(argv[0]).parent_path().parent_path();
        ::setenv("CB_TEST_BIN_DIR", binDir.c_str(), 1);
    }
    ScratchFolder scratch("cb-online-load");
    std::unique_ptr<ScratchPostgres> postgres;
    std::string db = "sqlite:" + (scratch.path / "load.sqlite").string();
    if (kind == "postgresql") {
        postgres = std::make_unique<ScratchPostgres>();
        if (!postgres->Ok()) {
            std::cerr << "bench_online_load: " << postgres->Why() << "\n";
            return 1;
        }
        db = postgres->Url();
    }
    const json config = {{"loginsPerMinute", 1e9}, {"loginBurst", 1e9}, {"maxConnectionsPerAddress", 1e6},
                         {"startingBalance", 1000},  // each player's entry fee
                         {"online", {{"botDelayMs", 0}, {"roundPauseMs", 0}, {"callSeconds", 600}, {"cardSeconds", 600}}}};
    ServerProcess server(scratch.path, db, config);
    if (!server.Start()) {
        std::cerr << "bench_online_load: the server did not start\n" << server.Log();
        return 1;
    }
    const size_t idleBytes = ResidentBytes(server.Pid());

    // Seat every table (four logins and sockets each), a few at a time.
    std::vector<std::array<Seat, 4>> tables(static_cast<size_t>(tableCount));
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> setup;
    for (int w = 0; w < 16; ++w)
        setup.emplace_back([&] {
            for (int t; (t = next++) < tableCount;) {
                std::string why, code;
                for (int s = 0; s < 4; ++s) {
                    auto& seat = tables[static_cast<size_t>(t)][static_cast<size_t>(s)];
                    seat.socket = std::make_unique<OnlineSocket>(server.Url());
                    if (!seat.socket->Login("load-" + std::to_string(t) + "-" + std::to_string(s), why) ||
                        !seat.socket->Open(why)) {
                        ++failed;
                        break;
                    }
                    seat.socket->Send(s == 0 ? json{{"type", "create"}} : json{{"type", "join"}, {"code", code}});
                    json table = Await(*seat.socket, "table");
                    if (table.is_null()) {
                        ++failed;
                        break;
                    }
                    code = table["code"];
                }
            }
        });
    for (auto& t : setup) t.join();
    if (failed > 0) {
        std::cerr << "bench_online_load: " << failed << " tables could not be seated\n";
        return 1;
    }
    const size_t seatedBytes = ResidentBytes(server.Pid());

    // Every table starts at once and plays one match.
    const auto started = Clock::now();
    const auto until = limit > 0 ? started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit))
                                 : Clock::time_point::max();
    std::vector<std::thread> players;
    uint32_t seed = 1;
    for (auto& table : tables)
        for (auto& seat : table)
            players.emplace_back([&seat, until, thinkMs, s = seed++] { Play(seat, until, std::chrono::milliseconds(thinkMs), s); });
    const double cpuBefore = CpuSeconds(server.Pid());
    for (auto& table : tables) table[0].socket->Send({{"type", "start"}});
    std::atomic<bool> done{false};
    size_t peakBytes = seatedBytes;
    std::thread sampler([&] {
        while (!done) {
            peakBytes = std::max(peakBytes, ResidentBytes(server.Pid()));
            std::this_thread::sleep_for(100ms);
        }
    });
    for (auto& p : players) p.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = CpuSeconds(server.Pid()) - cpuBefore;
    done = true;
    sampler.join();

    std::vector<double> trips, settled;
    int decisions = 0, unfinished = 0;
    const auto settledFrom = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settle));
    for (auto& table : tables)
        for (auto& seat : table) {
            trips.insert(trips.end(), seat.trips.begin(), seat.trips.end());
            for (size_t i = 0; i < seat.trips.size(); ++i)
                if (seat.sent[i] >= settledFrom) settled.push_back(seat.trips[i]);
            decisions += seat.decisions;
            unfinished += !seat.over;
        }
    std::sort(trips.begin(), trips.end());
    std::sort(settled.begin(), settled.end());
    auto quantile = [](const std::vector<double>& of, double q) {
        return of.empty() ? 0.0 : of[std::min(of.size() - 1, size_t(q * static_cast<double>(of.size())))];
    };
    auto at = [&](double q) { return quantile(trips, q); };
    std::printf("store %s, %d tables, %d sockets, think %d ms, %d decisions in %.1f s (%.0f/s), %d seats unfinished\n",
                kind.c_str(), tableCount, tableCount * 4, thinkMs, decisions, seconds, decisions / seconds, unfinished);
    std::printf("round trip of a call or card: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", at(0.5), at(0.99),
                trips.empty() ? 0.0 : trips.back());
    std::printf("  sent %.0f s after the start on (%zu): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", settle, settled.size(),
                quantile(settled, 0.5), quantile(settled, 0.99), settled.empty() ? 0.0 : settled.back());
    std::printf("server CPU per decision: %.1f us (%.2f CPU s over the matches)\n", cpu / std::max(decisions, 1) * 1e6,
                cpu);
    std::printf("server memory per table: %.1f KiB seated (4 sockets), %.1f KiB at the peak of play\n",
                (static_cast<double>(seatedBytes) - static_cast<double>(idleBytes)) / tableCount / 1024,
                (static_cast<double>(peakBytes) - static_cast<double>(idleBytes)) / tableCount / 1024);
    for (auto& table : tables)
        for (auto& seat : table) seat.socket->Close();
    server.Stop();
    rusage own{};
    ::getrusage(RUSAGE_SELF, &own);
    std::printf("the clients' CPU (this process, setup included): %.1f s\n",
                static_cast<double>(own.ru_utime.tv_sec + own.ru_stime.tv_sec) +
                    static_cast<double>(own.ru_utime.tv_usec + own.ru_stime.tv_usec) / 1e6);
    return unfinished == 0 || limit > 0 ? 0 : 1;
}
