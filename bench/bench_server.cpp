// Load on callbreak-server over loopback: 16 clients making currency additions,
// then 16 clients logging in, on the SQLite store and on a scratch PostgreSQL,
// printed side by side. Usage: bench_server [--seconds N] [--clients N]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "backend/ScratchPostgres.h"
#include "backend/ServerHarness.h"
#include "platform/ScratchFolder.h"

using nlohmann::json;

namespace {
struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0;
    int failures = 0;
};

// clients threads call work(client, i) for the given time; each call's latency is kept.
Figures Measure(int clients, double seconds, const std::function<bool(ApiClient&, int, int)>& work, int port) {
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            ApiClient api(port);
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (!work(api, c, i)) ++failures;
                latencies[c].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
        });
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Figures f;
    if (all.empty()) return f;
    f.perSecond = static_cast<double>(all.size()) / elapsed;
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.failures = failures;
    return f;
}

struct StoreFigures {
    Figures additions, logins;
    std::string error;
};

StoreFigures Run(const std::string& db, const std::filesystem::path& folder, int clients, double seconds) {
    StoreFigures out;
    ServerProcess server(folder, db, {{"loginsPerMinute", 0}, {"threads", 64}});
    if (!server.Start()) {
        out.error = "server did not start: " + server.Log();
        return out;
    }
    std::vector<std::string> tickets(clients);
    for (int c = 0; c < clients; ++c) {
        ApiAnswer login = ApiClient(server.Port()).Login("bench-adder-" + std::to_string(c));
        if (login.status != 200) {
            out.error = "login failed";
            return out;
        }
        tickets[c] = login.body["sessionTicket"];
    }
    const json add = {{"code", "GD"}, {"amount", 1}};
    out.additions = Measure(clients, seconds, [&](ApiClient& api, int c, int) {
        return api.Post("/v1/currency/add", add, tickets[c]).status == 200;
    }, server.Port());
    const std::string run = std::to_string(::getpid());
    out.logins = Measure(clients, seconds, [&](ApiClient& api, int c, int i) {
        return api.Login("bench-" + run + "-" + std::to_string(c) + "-" + std::to_string(i)).status == 200;
    }, server.Port());
    server.Stop();
    return out;
}

void Row(const char* name, double a, double b, const char* goal, int precision) {
    std::printf("%-34s %12.*f %12.*f   %s\n", name, precision, a, precision, b, goal);
}
}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    int clients = 16;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::clamp(std::atof(argv[i + 1]), 0.5, 120.0);
        if (!std::strcmp(argv[i], "--clients")) clients = std::clamp(std::atoi(argv[i + 1]), 1, 256);
    }
    if (!std::getenv("CB_TEST_BIN_DIR")) {
        auto binDir = std::filesystem::absolute(argv[0]).parent_path().parent_path();
        ::setenv("CB_TEST_BIN_DIR", binDir.c_str(), 1);
    }
    ScratchFolder folder;
    StoreFigures sqlite = Run("sqlite:" + (folder / "bench.sqlite").string(), folder.path, clients, seconds);
    ScratchPostgres postgres;
    StoreFigures pg;
    if (postgres.Ok())
        pg = Run(postgres.Url(), folder.path, clients, seconds);
    else
        pg.error = postgres.Why();
    for (auto* f : {&sqlite, &pg})
        if (!f->error.empty()) std::cerr << "bench_server: " << f->error << "\n";

    std::printf("callbreak-server on loopback, %d clients, %.0f s per phase\n", clients, seconds);
    std::printf("%-34s %12s %12s   %s\n", "", "sqlite", "postgresql", "goal");
    Row("currency additions per second", sqlite.additions.perSecond, pg.additions.perSecond, ">= 5000", 0);
    Row("addition latency p50 (ms)", sqlite.additions.p50, pg.additions.p50, "", 2);
    Row("addition latency p99 (ms)", sqlite.additions.p99, pg.additions.p99, "< 20", 2);
    Row("logins per second (new accounts)", sqlite.logins.perSecond, pg.logins.perSecond, ">= 2000", 0);
    Row("login latency p99 (ms)", sqlite.logins.p99, pg.logins.p99, "", 2);
    Row("failed calls", sqlite.additions.failures + sqlite.logins.failures,
        pg.additions.failures + pg.logins.failures, "0", 0);
    return sqlite.error.empty() && pg.error.empty() ? 0 : 1;
}
