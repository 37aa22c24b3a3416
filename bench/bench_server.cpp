// Load on callbreak-server over loopback, on the SQLite store and on a scratch
// PostgreSQL, printed side by side:
//   - currency additions by many clients, each on its own account, then logins;
//   - many idle connections: the server's memory per connection and the latency
//     of additions made beside them;
//   - many open WebSockets on the socket hub (in this process, tickets faked): the
//     memory per socket and the time to deliver one message to each.
// CB_TEST_BIN_DIR picks the callbreak-server to measure (default: the one built
// next to this program), so an older build can be measured by the same program.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>

#include "backend/ScratchPostgres.h"
#include "backend/ServerHarness.h"
#include "backend/server/HttpServer.h"
#include "backend/server/SocketHub.h"
#include "platform/ScratchFolder.h"

using nlohmann::json;

namespace {
// The defaults quoted here are set in main and, for the request workers, in serverThreads. main
// also clamps the values, for example clients to 1..1024 and idle connections to at most 100000,
// without a word to the user.
const char* const kHelp = R"(bench_server: load on callbreak-server over loopback (SQLite and PostgreSQL)
  --seconds N    seconds per load phase (default 5)
  --clients N    clients making additions, each on its own account (default 256)
  --idle N       idle connections held open beside the additions (default 10000; 0 skips)
  --sockets N    WebSockets opened on the hub (default 10000; 0 skips)
  --rate N       also offer additions at N per second in all over one keep-alive connection
                 per client (an open loop, as wrk2 does: each request is due at a fixed time
                 whether or not earlier answers came, and its latency counts from then;
                 0 skips; default 20000)
  --threads N    the server's request workers (its "threads" setting; default 64)
  --wrk          also run wrk (if installed) with the same clients on the same accounts
  --help         this text
CB_TEST_BIN_DIR=DIR measures DIR/src/callbreak-server instead of the one built here.
)";

// Latencies are in milliseconds. calls counts the latencies kept, so it includes refused calls. In
// the open loop, requests that never got an answer are in failures but not in calls.
struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0, max = 0;
    int failures = 0;
    size_t calls = 0;
};

// Takes the latencies by value because it sorts them. With none at all, the failures are still
// reported and the other figures stay 0.
Figures Summarise(std::vector<double> all, double elapsed, int failures) {
    Figures f;
    std::sort(all.begin(), all.end());
    f.failures = failures;
    f.calls = all.size();
    if (all.empty()) return f;
    f.perSecond = static_cast<double>(all.size()) / elapsed;
    // Both quantiles index the sorted list: of 200 values, p50 is number 100 and p99 number 200 *
    // 99 / 100 = 198, counted from 0.
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.max = all.back();
    return f;
}

// clients threads call work(client, i) for the given time, each again as soon as
// its answer came (a closed loop); each call's latency is kept.
Figures Measure(int clients, double seconds, const std::function<bool(ApiClient&, int, int)>& work, int port) {
    // One list per client, so the threads append without a lock; they are merged after the join.
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(clients));
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            ApiClient api(port);
            api.Raw().set_read_timeout(10, 0);
            // The clock is looked at only before a call, so the last call of a client may finish
            // after the end. Measure therefore divides by the time taken up to the join, not by
            // the time asked for.
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                // A failed call keeps its latency too, so a timeout of ten seconds shows in the
                // p99 as well as among the failures.
                if (!work(api, c, i)) ++failures;
                latencies[c].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
        });
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    return Summarise(std::move(all), elapsed, failures);
}

// Additions offered at rate per second in all over one keep-alive connection per
// ticket, for the given time (an open loop): request k of connection c is due at
// start + (k * connections + c) / rate whether or not earlier answers came, and its
// latency counts from then, so a stall shows in every request it held up instead of
// only in the one it hit. A few threads of asynchronous I/O make the requests, so
// the offered rate does not hang on this program's own threads. A request due but
// never answered (a connection lost) counts as failed.
Figures OpenLoop(int port, const std::vector<std::string>& tickets, double rate, double seconds) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    using Clock = std::chrono::steady_clock;
    // One keep-alive connection with at most one request in flight. Handlers hold references to
    // it, so it lives behind a unique_ptr and keeps its address while the vector grows. The
    // request is built once and sent again each time.
    struct Connection {
        explicit Connection(asio::io_context& io) : stream(io), timer(io) {}
        beast::tcp_stream stream;
        asio::steady_timer timer;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::response<http::string_body> response;
        int index = 0;
        // The number k of the next request. It goes up when a request is sent, so dueOf gives the
        // due time of the one after it.
        long sent = 0;
        Clock::time_point due;
    };
    // One per thread, with its own context, connections and results. Nothing in it is shared while
    // the threads run, so the handlers need no lock or strand.
    struct Loop {
        asio::io_context io{1};
        std::vector<std::unique_ptr<Connection>> connections;
        std::vector<double> latencies;
        long failures = 0;
    };
    const int count = static_cast<int>(tickets.size());
    // One thread for every 64 connections, from 1 to 4: 100 connections get one thread, 256 or
    // more get four.
    const int threads = std::clamp(count / 64, 1, 4);
    std::vector<Loop> loops(static_cast<size_t>(threads));
    const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    for (int c = 0; c < count; ++c) {
        Loop& loop = loops[static_cast<size_t>(c % threads)];
        auto connection = std::make_unique<Connection>(loop.io);
        connection->index = c;
        boost::system::error_code ec;
        connection->stream.socket().connect(at, ec);
        if (!ec) connection->stream.socket().set_option(asio::ip::tcp::no_delay(true), ec);
        if (ec) continue;  // its requests count as failed
        auto& r = connection->request;
        r.method(http::verb::post);
        r.target("/v1/currency/add");
        r.version(11);
        r.set(http::field::host, "127.0.0.1");
        r.set(http::field::authorization, "Bearer " + tickets[static_cast<size_t>(c)]);
        r.set(http::field::content_type, "application/json");
        r.body() = R"({"code":"GD","amount":1})";
        r.keep_alive(true);
        // Sets Content-Length from the body, so it must come after the body is in place.
        r.prepare_payload();
        loop.connections.push_back(std::move(connection));
    }
    const auto every = std::chrono::duration<double>(1.0 / rate);
    // The start lies 100 ms ahead so that the threads are running before the first request is due.
    const auto start = Clock::now() + std::chrono::milliseconds(100);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Spreads the connections evenly over one round. At 20000 per second with 256 connections,
    // request 2 of connection 3 is due (2 * 256 + 3) / 20000 s = 25.75 ms after the start, and
    // each connection has one due every 12.8 ms.
    auto dueOf = [&](long k, int c) {
        return start + std::chrono::duration_cast<Clock::duration>(every * (static_cast<double>(k) * count + c));
    };
    long expected = 0;  // requests due within the time
    // Counts by the same dueOf that the senders use, so both agree on which requests fall within
    // the time. Connections that failed to open are counted too, which is how their requests
    // become failures.
    for (int c = 0; c < count; ++c)
        for (long k = 0; dueOf(k, c) < end; ++k) ++expected;
    // Schedules one request and, once its answer is read, calls itself for the following one. A
    // std::function is used because the handlers must name it; they refer to this local, which is
    // in order as all threads are joined before the function returns.
    std::function<void(Loop&, Connection&)> next = [&](Loop& loop, Connection& c) {
        c.due = dueOf(c.sent, c.index);
        // No new timer is set from here on. When every connection has reached this point or been
        // lost, the context has no work left and its run returns.
        if (c.due >= end) return;
        // After a late answer the next due time may already have passed. The timer then fires at
        // once, and the latency still counts from the due time, so the delay is carried into that
        // request.
        c.timer.expires_at(c.due);
        c.timer.async_wait([&](boost::system::error_code) {
            ++c.sent;
            // One limit of ten seconds covers both the write and the read of the answer. When it
            // runs out, the operation ends with an error and the connection sends nothing more.
            c.stream.expires_after(std::chrono::seconds(10));
            http::async_write(c.stream, c.request, [&](boost::system::error_code wrote, size_t) {
                if (wrote) return;
                // The answer is read into a fresh message, because the body and fields of the
                // previous one are still in this object.
                c.response = {};
                http::async_read(c.stream, c.buffer, c.response, [&](boost::system::error_code read, size_t) {
                    if (read) return;
                    loop.latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c.due).count());
                    // A refusal is an answer: it counts as a failure here and also leaves a
                    // latency, so it is not counted a second time among the unanswered requests.
                    if (c.response.result_int() != 200) ++loop.failures;
                    next(loop, c);
                });
            });
        });
    };
    std::vector<std::thread> running;
    for (Loop& loop : loops)
        running.emplace_back([&] {
            // The first timers are set on the loop's own thread before it runs. Without them run
            // would find no work and return at once.
            for (auto& c : loop.connections) next(loop, *c);
            loop.io.run();
        });
    for (auto& t : running) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    long failures = 0;
    for (Loop& loop : loops) {
        all.insert(all.end(), loop.latencies.begin(), loop.latencies.end());
        failures += loop.failures;
    }
    // What was due but has no latency was never answered. With 100000 requests due and 99990
    // answered, 10 are added to the refusals already counted.
    failures += expected - static_cast<long>(all.size());
    return Summarise(std::move(all), elapsed, static_cast<int>(failures));
}

// Resident memory of a process in KiB.
long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The value is in kB already and needs no scaling; atol skips the blanks after the six
    // characters of the label.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// CPU time a process has used (user and system), in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');  // the command name may hold spaces
    // An empty text, as for a process that has ended, has no parenthesis and gives 0.
    if (name == std::string::npos) return 0;
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state; 14 and 15 the user and system ticks
        if (i == 14) user = std::atof(field.c_str());
        if (i == 15) {
            system = std::atof(field.c_str());
            break;
        }
    }
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Connects and sends nothing, so the server bears the bare cost of a connection. The caller owns
// the descriptor and closes it; -1 means the connection could not be made.
int OpenIdle(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// wrk's additions on the given tickets: requests per second and p99 in ms.
std::pair<double, double> Wrk(int port, const std::vector<std::string>& tickets, int connections, double seconds,
                              const std::filesystem::path& folder) {
    const auto script = folder / "additions.lua";
    {
        // The enclosing block closes the stream, so the script is complete on disk before wrk
        // reads it.
        std::ofstream lua(script);
        // The script walks through the tickets, so the additions are spread over the accounts as
        // in the other phases. wrk gives each of its threads a Lua state of its own, so each
        // counts for itself.
        lua << "tickets = {";
        for (const auto& t : tickets) lua << "\"" << t << "\",";
        lua << "}\ncounter = 0\nrequest = function()\n  counter = counter + 1\n"
               "  local t = tickets[(counter % #tickets) + 1]\n"
               "  return wrk.format(\"POST\", \"/v1/currency/add\", {[\"Authorization\"] = \"Bearer \" .. t, "
               "[\"Content-Type\"] = \"application/json\"}, '{\"code\":\"GD\",\"amount\":1}')\nend\n";
    }
    // Error output is joined to the normal output, so that when wrk is not installed the shell's
    // message ends up in the text printed below.
    const std::string command = "wrk -t 8 -c " + std::to_string(connections) + " -d " +
                                std::to_string(static_cast<int>(seconds)) + "s --latency --timeout 10s -s " +
                                script.string() + " http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return {0, 0};
    std::string text;
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, out)) text.append(chunk, n);
    ::pclose(out);
    double perSecond = 0, p99 = 0;
    // The figure follows the 13 characters of the label. If the label is absent, the run gave no
    // result and the whole text is shown as the reason.
    const size_t rps = text.find("Requests/sec:");
    if (rps != std::string::npos) perSecond = std::atof(text.c_str() + rps + 13);
    const size_t p = text.find(" 99%");
    if (p != std::string::npos) {
        const char* at = text.c_str() + p + 4;
        char* end = nullptr;
        p99 = std::strtod(at, &end);
        // wrk picks the unit by size, and all are brought to milliseconds: "850.00us" becomes
        // 0.85, "1.20s" becomes 1200, and "4.50ms" stays as it is.
        const std::string unit(end, end + 2);
        if (unit == "us") p99 /= 1000;
        else if (unit[0] == 's') p99 *= 1000;
    }
    if (rps == std::string::npos) std::cerr << "bench_server: wrk: " << text << "\n";
    return {perSecond, p99};
}

// Both globals are set by main while it reads the options, before Run is called, and only read
// afterwards.
bool useWrk = false;
int serverThreads = 64;

// The results of one store, one column of the table. If error is set, Run gave up before measuring
// and the figures are still zero.
struct StoreFigures {
    double wrkPerSecond = 0, wrkP99 = 0;
    Figures additions, keyed, paced, logins, beside;
    double pacedCpuMicros = 0;  // the server's CPU per answered addition at the offered rate
    double kibPerIdle = 0;
    int idleOpen = 0;
    std::string error;
};

StoreFigures Run(const std::string& db, const std::filesystem::path& folder, int clients, double seconds, int idle,
                 double rate) {
    StoreFigures out;
    // Each store gets a server process of its own. The clients and the idle connections all come
    // from one address, hence the high limit per address; the long read timeout lets idle
    // connections stay open while additions are measured beside them.
    ServerProcess server(folder, db,
                         {{"loginsPerMinute", 0}, {"threads", serverThreads}, {"maxConnectionsPerAddress", 1000000},
                          {"readTimeoutSeconds", 120}});
    if (!server.Start()) {
        out.error = "server did not start: " + server.Log();
        return out;
    }
    std::vector<std::string> tickets(clients);
    // Logs the accounts in one after another, before any measuring. Ticket c belongs to client c,
    // so no two clients of a phase add to the same account.
    for (int c = 0; c < clients; ++c) {
        ApiAnswer login = ApiClient(server.Port()).Login("bench-adder-" + std::to_string(c));
        if (login.status != 200) {
            out.error = "login failed";
            return out;
        }
        tickets[c] = login.body["sessionTicket"];
    }
    const json add = {{"code", "GD"}, {"amount", 1}};
    // Used for the plain additions and again beside the idle connections, where the single client
    // is number 0.
    auto addition = [&](ApiClient& api, int c, int) {
        return api.Post("/v1/currency/add", add, tickets[c]).status == 200;
    };
    out.additions = Measure(clients, seconds, addition, server.Port());
    // As the app sends them: each change with an Idempotency-Key of its own.
    const std::string body = add.dump(), run = std::to_string(::getpid());
    // The key is made of process id, client and call number, as in "bench-4711-3-0" for the first
    // call of client 3. No key comes twice, so no addition can pass as a repeat of an earlier one.
    out.keyed = Measure(clients, seconds, [&](ApiClient& api, int c, int i) {
        const httplib::Headers headers = {{"Authorization", "Bearer " + tickets[c]},
                                          {"Idempotency-Key", "bench-" + run + "-" + std::to_string(c) + "-" + std::to_string(i)}};
        auto answer = api.Raw().Post("/v1/currency/add", headers, body, "application/json");
        return answer && answer->status == 200;
    }, server.Port());
    if (rate > 0) {
        // The CPU time is read right before and right after this phase, so the login and
        // closed-loop work is not in the figure.
        const double cpu = CpuSeconds(server.Pid());
        out.paced = OpenLoop(server.Port(), tickets, rate, seconds);
        if (out.paced.calls > 0)
            out.pacedCpuMicros = (CpuSeconds(server.Pid()) - cpu) * 1e6 / static_cast<double>(out.paced.calls);
    }
    if (useWrk) std::tie(out.wrkPerSecond, out.wrkP99) = Wrk(server.Port(), tickets, clients, seconds, folder);
    // At most 16 clients, each call with a new id, so every login meets an account that does not
    // exist yet. The ids cannot clash with the "bench-adder-" accounts, as the process id stands
    // where those have a word.
    out.logins = Measure(std::min(clients, 16), seconds, [&](ApiClient& api, int c, int i) {
        return api.Login("bench-" + run + "-" + std::to_string(c) + "-" + std::to_string(i)).status == 200;
    }, server.Port());
    if (idle > 0) {
        // Taken after the load phases, so the memory the server has already grown to under load is
        // not charged to the idle connections.
        const long before = RssKiB(server.Pid());
        std::vector<int> fds;
        for (int i = 0; i < idle; ++i) {
            int fd = OpenIdle(server.Port());
            // Stops at the first refusal and goes on with the connections it has; idleOpen tells
            // how many that was, and the memory is divided by that number.
            if (fd < 0) break;
            fds.push_back(fd);
        }
        out.idleOpen = static_cast<int>(fds.size());
        // A connect succeeds once the kernel has queued it, before the server has accepted it. The
        // second gives the server time to take them all up before its memory is read.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long after = RssKiB(server.Pid());
        out.kibPerIdle = fds.empty() ? 0 : static_cast<double>(after - before) / static_cast<double>(fds.size());
        // One client for at most 3 seconds: this phase asks how long a single addition takes
        // beside the idle connections, not how many fit in a second. The connections are closed
        // only after it.
        out.beside = Measure(1, std::min(seconds, 3.0), addition, server.Port());
        for (int fd : fds) ::close(fd);
    }
    server.Stop();
    return out;
}

struct SocketFigures {
    int open = 0;
    double kibPerSocket = 0, deliverMs = 0;
    std::string error;
};

// The clients, in a child process: n sockets, then one message expected on each.
[[noreturn]] void SocketClients(int port, int n, int ready, int done) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    asio::io_context io;
    // Kept behind a unique_ptr because the pending read refers to the buffer, which must not move
    // while more clients are added.
    struct Client {
        explicit Client(asio::io_context& io) : ws(io) {}
        websocket::stream<asio::ip::tcp::socket> ws;
        beast::flat_buffer buffer;
    };
    std::vector<std::unique_ptr<Client>> clients;
    int opened = 0, received = 0, failed = 0;
    const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    for (int i = 0; i < n; ++i) {
        clients.push_back(std::make_unique<Client>(io));
        Client& c = *clients.back();
        boost::system::error_code ec;
        c.ws.next_layer().connect(at, ec);
        if (ec) {
            // A client that could not connect is counted, so that received + failed can still
            // reach n and the parent is told.
            ++failed;
            continue;
        }
        // Client 5 sends the ticket "p5-ticket", from which the parent's check takes the player's
        // name "p5".
        c.ws.set_option(websocket::stream_base::decorator([i](websocket::request_type& req) {
            req.set(beast::http::field::authorization, "Bearer p" + std::to_string(i) + "-ticket");
        }));
        c.ws.handshake("127.0.0.1", "/v1/socket", ec);
        if (ec) {
            ++failed;
            continue;
        }
        ++opened;
        // Only queued here: no handler runs before io.run below. All sockets are therefore open,
        // and the parent told so, before the first message is counted.
        c.ws.async_read(c.buffer, [&](boost::system::error_code rec, size_t) {
            if (!rec) ++received;
            // The last message writes a single byte to the parent, which stops its clock on it.
            if (received + failed >= n) {
                char one = 1;
                [[maybe_unused]] auto w = ::write(done, &one, 1);
                io.stop();
            }
        });
    }
    // Reports how many sockets opened. The parent waits for this number before it reads its memory
    // and sends.
    [[maybe_unused]] auto w = ::write(ready, &opened, sizeof opened);
    io.run();
    ::_exit(0);
}

// Runs the hub in this process and the clients in a forked child, so the growth in memory here
// holds only the server's side of the sockets. Two pipes keep the order: the child reports its
// open sockets, the parent measures and sends, the child reports the last message received.
SocketFigures Sockets(int n) {
    SocketFigures out;
    SocketHub hub(SocketSettings{});
    HttpLimits limits;
    limits.maxConnectionsPerAddress = 1000000;
    HttpServer server(limits, 4, 4);
    // Stands in for real accounts: the last seven characters, "-ticket", are cut off, so
    // "p12-ticket" gives player "p12". A ticket of seven characters or fewer is answered with 401.
    auto byTicket = [](const std::string& ticket, HttpResponse& res) -> std::optional<std::string> {
        if (ticket.size() > 7) return ticket.substr(0, ticket.size() - 7);
        res.status = 401;
        return std::nullopt;
    };
    // The first check gets the whole request and skips the seven characters of "Bearer " in its
    // header; the second gets the bare ticket.
    hub.Mount(server, {[byTicket](const HttpRequest& req, HttpResponse& res) {
                           return byTicket(req.get_header_value("Authorization").substr(7), res);
                       },
                       byTicket});
    // Port 0 lets the system pick a free one. Listening comes before the fork so that the child
    // knows the port and can connect at once.
    const int port = server.Listen("127.0.0.1", 0);
    int ready[2], done[2];
    if (port < 0 || ::pipe(ready) != 0 || ::pipe(done) != 0) {
        out.error = "cannot listen";
        return out;
    }
    const long before = RssKiB(::getpid());
    const pid_t child = ::fork();
    // The child never returns from this call, so it does not go on into the parent's code below.
    if (child == 0) SocketClients(port, n, ready[1], done[1]);
    // Started after the fork, since a forked child gets only the thread that called fork and could
    // inherit a lock held by another. Handshakes begun earlier by the child are answered once this
    // thread runs.
    std::thread serving([&] { server.Run(); });
    int opened = 0;
    // Blocks until the child has tried all n sockets. A short read, as when the child died, counts
    // as none open.
    if (::read(ready[0], &opened, sizeof opened) != sizeof opened) opened = 0;
    // The client can see its handshake finished before the hub has counted the socket. This waits
    // up to 200 * 10 ms = 2 s for the two numbers to meet.
    for (int i = 0; i < 200 && hub.OpenSockets() < static_cast<size_t>(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out.open = static_cast<int>(hub.OpenSockets());
    const long after = RssKiB(::getpid());
    out.kibPerSocket = out.open ? static_cast<double>(after - before) / out.open : 0;
    const auto t0 = std::chrono::steady_clock::now();
    // The clock started just before covers the sending of all messages as well as their arrival,
    // up to the child's byte on the pipe.
    for (int i = 0; i < n; ++i) hub.SendToPlayer("p" + std::to_string(i), {{"type", "table.update"}, {"seat", i % 4}});
    char one = 0;
    if (::read(done[0], &one, 1) == 1)
        out.deliverMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    else
        out.error = "the clients did not report";
    ::waitpid(child, nullptr, 0);
    // Stop comes before join, because the serving thread is inside Run until the server is told to
    // stop.
    server.Stop();
    serving.join();
    return out;
}

// One line of the table. The precision applies to both numbers, so 0 prints whole counts and 2
// prints latencies to a hundredth; goal is only printed, not compared.
void Row(const char* name, double a, double b, const char* goal, int precision) {
    std::printf("%-44s %12.*f %12.*f   %s\n", name, precision, a, precision, b, goal);
}
}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    int clients = 256, idle = 10000, sockets = 10000;
    double rate = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // The options without a value are dealt with first; every other one takes the next
        // argument, so a missing value is caught in one place.
        if (arg == "--wrk") {
            useWrk = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "bench_server: %s needs a value (see --help)\n", arg.c_str());
            return 2;
        }
        // Text that is not a number reads as 0 and is then clamped, so "--clients x" runs with one
        // client and "--rate x" skips the open loop.
        const char* value = argv[++i];
        if (arg == "--seconds") seconds = std::clamp(std::atof(value), 0.5, 120.0);
        else if (arg == "--clients") clients = std::clamp(std::atoi(value), 1, 1024);
        else if (arg == "--idle") idle = std::clamp(std::atoi(value), 0, 100000);
        else if (arg == "--sockets") sockets = std::clamp(std::atoi(value), 0, 100000);
        else if (arg == "--rate") rate = std::clamp(std::atof(value), 0.0, 1e6);
        else if (arg == "--threads") serverThreads = std::clamp(std::atoi(value), 1, 1024);
        else {
            std::fprintf(stderr, "bench_server: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;  // thousands of sockets, here and in the server it starts
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (!std::getenv("CB_TEST_BIN_DIR")) {
        // Two levels up from the program, so build/bench/bench_server gives build, where the
        // server is expected under src.
        auto binDir = std::filesystem::absolute(argv[0]).parent_path().parent_path();
        ::setenv("CB_TEST_BIN_DIR", binDir.c_str(), 1);
    }
    SocketFigures hub;
    if (sockets > 0) hub = Sockets(sockets);  // first: before this process has other threads
    ScratchFolder folder;
    // The first store's run is over and its server stopped before PostgreSQL is started, so the
    // two do not compete for the machine.
    StoreFigures sqlite = Run("sqlite:" + (folder / "bench.sqlite").string(), folder.path, clients, seconds, idle, rate);
    ScratchPostgres postgres;
    StoreFigures pg;
    if (postgres.Ok())
        pg = Run(postgres.Url(), folder.path, clients, seconds, idle, rate);
    else
        pg.error = postgres.Why();
    // A store that failed does not hold back the other: its reason goes to stderr and its column
    // prints zeros.
    for (auto* f : {&sqlite, &pg})
        if (!f->error.empty()) std::cerr << "bench_server: " << f->error << "\n";
    if (!hub.error.empty()) std::cerr << "bench_server: sockets: " << hub.error << "\n";

    std::printf("callbreak-server (%s) on loopback, %d clients, %d request workers, %.0f s per phase\n",
                std::getenv("CB_TEST_BIN_DIR"), clients, serverThreads, seconds);
    std::printf("%-44s %12s %12s   %s\n", "", "sqlite", "postgresql", "goal");
    Row("currency additions per second", sqlite.additions.perSecond, pg.additions.perSecond, ">= 20000", 0);
    Row("addition latency p50 (ms)", sqlite.additions.p50, pg.additions.p50, "", 2);
    Row("addition latency p99 (ms)", sqlite.additions.p99, pg.additions.p99, "<= 5", 2);
    Row("additions with Idempotency-Key per second", sqlite.keyed.perSecond, pg.keyed.perSecond, "", 0);
    Row("keyed addition latency p99 (ms)", sqlite.keyed.p99, pg.keyed.p99, "", 2);
    if (rate > 0) {
        char name[64];
        std::snprintf(name, sizeof name, "offered %.0f/s: additions per second", rate);
        Row(name, sqlite.paced.perSecond, pg.paced.perSecond, "", 0);
        Row("offered: latency p50 (ms)", sqlite.paced.p50, pg.paced.p50, "", 2);
        Row("offered: latency p99 (ms)", sqlite.paced.p99, pg.paced.p99, "<= 5", 2);
        Row("offered: latency max (ms)", sqlite.paced.max, pg.paced.max, "", 2);
        Row("offered: server CPU per addition (us)", sqlite.pacedCpuMicros, pg.pacedCpuMicros, "", 1);
    }
    if (useWrk) {
        Row("wrk: additions per second", sqlite.wrkPerSecond, pg.wrkPerSecond, ">= 20000", 0);
        Row("wrk: addition latency p99 (ms)", sqlite.wrkP99, pg.wrkP99, "<= 5", 2);
    }
    Row("logins per second (new accounts, 16 clients)", sqlite.logins.perSecond, pg.logins.perSecond, "", 0);
    Row("login latency p99 (ms)", sqlite.logins.p99, pg.logins.p99, "", 2);
    // Sums the four load phases; a phase that was skipped adds 0. The additions beside idle
    // connections have a row of their own further down.
    Row("failed calls", sqlite.additions.failures + sqlite.keyed.failures + sqlite.paced.failures + sqlite.logins.failures,
        pg.additions.failures + pg.keyed.failures + pg.paced.failures + pg.logins.failures, "0", 0);
    if (idle > 0) {
        Row("idle connections held open", sqlite.idleOpen, pg.idleOpen, "", 0);
        Row("server memory per idle connection (KiB)", sqlite.kibPerIdle, pg.kibPerIdle, "", 2);
        Row("additions beside them: p50 (ms)", sqlite.beside.p50, pg.beside.p50, "", 2);
        Row("additions beside them: p99 (ms)", sqlite.beside.p99, pg.beside.p99, "< 5", 2);
        Row("additions beside them: calls", static_cast<double>(sqlite.beside.calls), static_cast<double>(pg.beside.calls),
            "", 0);
        Row("additions beside them: failed", sqlite.beside.failures, pg.beside.failures, "0", 0);
    }
    if (sockets > 0) {
        std::printf("socket hub (in this process): %d WebSockets open, %.2f KiB each, one message to each delivered in %.1f ms\n",
                    hub.open, hub.kibPerSocket, hub.deliverMs);
    }
    // Tells whether both stores could be measured. Missed goals and failed calls show in the table
    // but do not change the status.
    return sqlite.error.empty() && pg.error.empty() ? 0 : 1;
}
