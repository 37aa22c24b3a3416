// Online tables under load over real sockets on loopback: callbreak-server on a
// scratch store, tables of four people, each seat a WebSocket answering its turns
// as the app's client does. Every socket is on a couple of Asio I/O threads (not a
// thread or two per socket), so the clients take little of the machine and the
// figure is the server's. Every table plays one whole match, all at the same time;
// printed: the round trip of a call or card (sent, to the view that shows it
// taken) p50 and p99, the server's CPU per decision and its memory per table.
// CB_TEST_BIN_DIR picks the callbreak-server to measure (default: the one built
// next to this program).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <httplib.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "backend/ScratchPostgres.h"
#include "backend/ServerHarness.h"
#include "platform/ScratchFolder.h"

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
// Printed to stdout with status 0 for --help, and to stderr with status 2 for an unknown option or
// one that lacks its value. The defaults quoted here are the initial values in main, so a change
// there has to be made here too.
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
  --client-threads N
                 the clients' I/O threads, all sockets on them (default 2: the clients
                 stay cheap, so the figure is the server's)
  --help         this text
CB_TEST_BIN_DIR=DIR measures DIR/src/callbreak-server instead of the one built here.
)";

// The server process's resident memory (bytes) and CPU time (seconds, user + system).
size_t ResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The kernel reports the line in kB, so "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152 bytes;
    // the six characters skipped are the label. A process that is gone has no such file, and the
    // result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses. Splitting therefore starts after the last ')', and the + 2 also skips the blank
    // behind it.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Counting starts at 3 because the first field left is the process state, the third of the
    // line. Fields 14 and 15 are the user and system ticks; with 100 ticks a second, 250 and 50
    // make 3 seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A seat: one WebSocket on the clients' few I/O threads, its handlers on its own
// strand. It answers each view where it is its turn (after its think time) and
// notes the round trip: sent, to the first view with a later step.
struct Seat {
    // The timer takes the stream's executor, which is the strand, so socket and timer handlers of
    // one seat never run at the same time and its fields need no lock, even with several I/O
    // threads.
    explicit Seat(asio::io_context& io) : ws(asio::make_strand(io)), timer(ws.get_executor()) {}
    websocket::stream<beast::tcp_stream> ws;
    asio::steady_timer timer;
    beast::flat_buffer buffer;
    std::string ticket;
    // Beast allows one write at a time on a stream, and the write in progress points into the
    // front string. It must stay there untouched until the write completes; pushing at the back of
    // a deque does not move it.
    std::deque<std::string> outgoing;  // the front one is being written
    std::vector<double> trips;            // ms
    // Runs parallel to trips: sent[i] belongs to trips[i]. main uses it to pick out the trips that
    // began after the settling time.
    std::vector<Clock::time_point> sent;  // when each of those was sent
    int decisions = 0;
    // sentStep is the step of the decision still awaiting its view, or -1 when none is.
    // lastAnswered is the step last taken up, and keeps a repeated view of the same step from
    // being answered twice.
    int sentStep = -1, lastAnswered = -1;
    Clock::time_point sentAt;
    // over means the match's end was seen; closed means the seat was counted in Play, for whatever
    // reason. A lost connection sets closed alone, and main then reports the seat as unfinished.
    bool over = false, closed = false;
    std::optional<Clock::time_point> dealt;  // the first view of the match
};

// The figures the seats share: when anything last came, and how many seats are done.
struct Play {
    std::chrono::milliseconds think{0};
    std::atomic<int64_t> lastHeard{0};
    std::atomic<int> finished{0};
    int seats = 0;
    asio::io_context* io = nullptr;
};

// The steady clock as a plain integer, so that it fits an atomic. The watch in main turns it back
// into a time point with the same clock's duration.
int64_t Ticks() { return Clock::now().time_since_epoch().count(); }

bool Login(int port, const std::string& customId, std::string& ticket, std::string& why) {
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(30);
    http.set_read_timeout(30);
    // The account is created on its first login, so a fresh store needs no preparation. The result
    // is empty when no HTTP answer came at all, which is why the failure below has two texts.
    auto answer = http.Post("/v1/login", json{{"customId", customId}, {"createAccount", true}}.dump(), "application/json");
    if (!answer || answer->status != 200) {
        why = answer ? "login refused: " + answer->body.substr(0, 200) : "cannot reach the server";
        return false;
    }
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object and so ends in the error below.
    json parsed = json::parse(answer->body, nullptr, false);
    if (!parsed.is_object() || !parsed.value("sessionTicket", json()).is_string()) {
        why = "no ticket in the login's answer";
        return false;
    }
    ticket = parsed["sessionTicket"];
    return true;
}

// Opens the seat's socket (blocking, before the I/O threads run).
bool Open(Seat& seat, int port, std::string& why) {
    boost::system::error_code ec;
    beast::get_lowest_layer(seat.ws).socket().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    // Calls and cards are tiny frames. Without this option Nagle's algorithm could hold one back
    // until earlier data is acknowledged, and that wait would show in the round trip.
    if (!ec) beast::get_lowest_layer(seat.ws).socket().set_option(asio::ip::tcp::no_delay(true), ec);
    if (ec) {
        why = "connect: " + ec.message();
        return false;
    }
    // The decorator runs when the handshake builds the upgrade request, so it has to be set before
    // the handshake. It keeps its own copy of the ticket.
    seat.ws.set_option(websocket::stream_base::decorator(
        [ticket = seat.ticket](websocket::request_type& req) { req.set(beast::http::field::authorization, "Bearer " + ticket); }));
    seat.ws.handshake("127.0.0.1", "/v1/socket", ec);
    if (ec) why = "handshake: " + ec.message();
    return !ec;
}

// The next message of a type (blocking, during the seating), or null.
json ReadUntil(Seat& seat, const std::string& type) {
    // Messages of other types are dropped on the way. The bound of 100 messages keeps a talkative
    // server from holding the seating up for good; a read error ends it sooner.
    for (int i = 0; i < 100; ++i) {
        boost::system::error_code ec;
        seat.ws.read(seat.buffer, ec);
        if (ec) return nullptr;
        json m = json::parse(beast::buffers_to_string(seat.buffer.data()), nullptr, false);
        // Beast appends each message to the buffer, so the old one must be consumed or the next
        // parse would see both joined together.
        seat.buffer.consume(seat.buffer.size());
        if (m.is_object() && m["type"] == type) return m;
    }
    return nullptr;
}

// Counts a seat as finished once, however many of its handlers report the end: a failed write and
// a failed read can both arrive here. The seat that brings the count to play.seats stops the I/O
// threads, which ends the play.
void Done(Seat& seat, Play& play) {
    if (seat.closed) return;
    seat.closed = true;
    seat.timer.cancel();
    if (++play.finished == play.seats) play.io->stop();
}

// Writes the front message and, on completion, goes on with the next one until the queue is empty.
// The front is popped only in the handler, since the buffer refers to its characters.
void Write(Seat& seat, Play& play) {
    seat.ws.async_write(asio::buffer(seat.outgoing.front()), [&seat, &play](boost::system::error_code ec, size_t) {
        if (ec) return Done(seat, play);
        seat.outgoing.pop_front();
        if (!seat.outgoing.empty()) Write(seat, play);
    });
}

// On the seat's strand.
void Send(Seat& seat, Play& play, const json& message) {
    seat.outgoing.push_back(message.dump());
    // A size of 1 means the queue was empty, so no write is running and one must be started. With
    // 2 or more, the handler of the running write will reach this message by itself.
    if (seat.outgoing.size() == 1) Write(seat, play);
}

void Answer(Seat& seat, Play& play, const json& view) {
    const int step = view["step"];
    // Sets both step marks before sending: the one arms the round trip that Read closes, the other
    // stops a second answer to the same step.
    seat.lastAnswered = seat.sentStep = step;
    seat.sentAt = Clock::now();
    ++seat.decisions;
    // Every call is 2 tricks and every card is the first legal one, so no time goes into choosing.
    // The step is sent along to say which view is being answered.
    if (view["phase"] == "calling") Send(seat, play, {{"type", "call"}, {"tricks", 2}, {"step", step}});
    else Send(seat, play, {{"type", "card"}, {"card", view["legal"][0]}, {"step", step}});
}

// Handles one message and then starts the next read, so exactly one read is pending per seat. The
// chain ends through Done, on an error or at the match's end. The generator is handed from read to
// read and used only on the seat's strand.
void Read(Seat& seat, Play& play, std::shared_ptr<std::minstd_rand> random) {
    seat.ws.async_read(seat.buffer, [&seat, &play, random](boost::system::error_code ec, size_t) {
        if (ec) return Done(seat, play);
        play.lastHeard = Ticks();
        const std::string text = beast::buffers_to_string(seat.buffer.data());
        seat.buffer.consume(seat.buffer.size());
        // Only the views and the end matter here; the rest is not parsed.
        const bool view = text.find(R"("type":"view")") != std::string::npos;
        // A plain text search decides which messages are worth parsing. It relies on the server
        // writing its JSON without blanks around the colon.
        if (!view && text.find(R"("type":"over")") != std::string::npos) {
            seat.over = true;
            return Done(seat, play);
        }
        if (view) {
            json m = json::parse(text, nullptr, false);
            if (!seat.dealt) seat.dealt = Clock::now();
            const int step = m.value("step", -1);
            // A round trip ends at the first view with a higher step. After an answer to step 7,
            // another view of step 7 is passed over and one of step 8 closes it; clearing sentStep
            // keeps later views from counting again.
            if (seat.sentStep >= 0 && step > seat.sentStep) {
                seat.trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - seat.sentAt).count());
                seat.sent.push_back(seat.sentAt);
                seat.sentStep = -1;
            }
            const std::string phase = m.value("phase", "");
            // The step test matters because the same turn can be shown in more than one view.
            // Views of other phases are not answered, even if turn and you agree.
            if (m["turn"] == m["you"] && step != seat.lastAnswered && (phase == "calling" || phase == "playing")) {
                if (play.think.count() == 0) {
                    Answer(seat, play, m);
                } else {
                    // Marked now and not when the timer fires, so that another view of this step
                    // does not start the wait afresh.
                    seat.lastAnswered = step;  // answered once the think time is over
                    // For a think time of 1000 ms this draws evenly from 500 to 1500, both
                    // included.
                    std::uniform_int_distribution<int64_t> thinking(play.think.count() / 2, play.think.count() * 3 / 2);
                    // Setting a new expiry cancels a wait still pending, whose handler then gets
                    // an error and sends nothing. An answer that a later turn has overtaken is
                    // dropped this way.
                    seat.timer.expires_after(std::chrono::milliseconds(thinking(*random)));
                    seat.timer.async_wait([&seat, &play, m = std::move(m)](boost::system::error_code wec) {
                        if (!wec && !seat.closed) Answer(seat, play, m);
                    });
                }
            }
        }
        Read(seat, play, random);
    });
}
}  // namespace

int main(int argc, char** argv) {
    int tableCount = 100;
    std::string kind = "sqlite";
    double limit = 0;
    int thinkMs = 0;
    double settle = 5;
    int clientThreads = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << kHelp;
            return 0;
        }
        // Numbers are brought into range, not refused: "--tables 0" plays one table and
        // "--client-threads 100" uses 64 threads.
        if (arg == "--tables" && i + 1 < argc) tableCount = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--db" && i + 1 < argc) kind = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc) limit = std::atof(argv[++i]);
        else if (arg == "--think" && i + 1 < argc) thinkMs = std::clamp(std::atoi(argv[++i]), 0, 60000);
        else if (arg == "--settle" && i + 1 < argc) settle = std::max(0.0, std::atof(argv[++i]));
        else if (arg == "--client-threads" && i + 1 < argc) clientThreads = std::clamp(std::atoi(argv[++i]), 1, 64);
        else {
            std::cerr << kHelp;
            return 2;
        }
    }
    // Each seat takes a descriptor here and another in the server, so 100 tables need 400 on
    // either side. The soft limit is raised to the hard one before the server starts, because a
    // child process inherits it.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (!std::getenv("CB_TEST_BIN_DIR")) {
        // Goes up two levels from the program: build/bench/bench_online_load gives build, under
        // which the server is looked for as src/callbreak-server.
        auto binDir = std::filesystem::absolute(argv[0]).parent_path().parent_path();
        ::setenv("CB_TEST_BIN_DIR", binDir.c_str(), 1);
    }
    ScratchFolder scratch("cb-online-load");
    // Declared before the server, as the scratch folder is, so on every return the server object
    // is destroyed first and its store outlives it.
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
    asio::io_context io(clientThreads);
    // Declared after io, so the streams and timers are destroyed before the context they belong
    // to.
    std::vector<std::array<std::unique_ptr<Seat>, 4>> tables(static_cast<size_t>(tableCount));
    std::atomic<int> next{0}, failed{0};
    std::mutex whyMutex;
    std::string firstWhy;
    std::vector<std::thread> setup;
    // Sixteen threads each claim the next table number until none is left. The four seats of a
    // table are taken in order by one thread, because seats 1 to 3 need the code that came with
    // seat 0's table message.
    for (int w = 0; w < 16; ++w)
        setup.emplace_back([&] {
            for (int t; (t = next++) < tableCount;) {
                std::string why, code;
                for (int s = 0; s < 4; ++s) {
                    auto& seat = tables[static_cast<size_t>(t)][static_cast<size_t>(s)];
                    seat = std::make_unique<Seat>(io);
                    json table;
                    if (Login(server.Port(), "load-" + std::to_string(t) + "-" + std::to_string(s), seat->ticket, why) &&
                        Open(*seat, server.Port(), why)) {
                        seat->ws.write(asio::buffer(
                            (s == 0 ? json{{"type", "create"}} : json{{"type", "join"}, {"code", code}}).dump()));
                        table = ReadUntil(*seat, "table");
                        if (table.is_null()) why = "no table message";
                    }
                    if (table.is_null()) {
                        // Only the first reason is kept, as the others most often repeat it. The
                        // seats left out by the break stay null, which is why main returns before
                        // play if any table failed.
                        std::lock_guard lock(whyMutex);
                        if (firstWhy.empty()) firstWhy = why;
                        ++failed;
                        break;
                    }
                    code = table["code"];
                }
            }
        });
    for (auto& t : setup) t.join();
    if (failed > 0) {
        std::cerr << "bench_online_load: " << failed << " tables could not be seated: " << firstWhy << "\n";
        return 1;
    }
    const size_t seatedBytes = ResidentBytes(server.Pid());

    // Every table starts at once and plays one match; the seats' sockets all on the
    // clients' few I/O threads.
    Play play;
    play.think = std::chrono::milliseconds(thinkMs);
    play.seats = tableCount * 4;
    play.io = &io;
    // Starts the quiet time now. Left at zero, the first check would take the clock's whole age as
    // silence and stop the play.
    play.lastHeard = Ticks();
    const auto started = Clock::now();
    const double cpuBefore = CpuSeconds(server.Pid());
    uint32_t seed = 1;
    for (auto& table : tables)
        for (auto& seat : table) {
            // Each seat has its own generator, seeded 1, 2, 3 and so on, so seats draw different
            // think times and no generator is shared between strands.
            auto random = std::make_shared<std::minstd_rand>(seed++);
            // Posted to the seat's strand because Send and Read touch the seat's state. The posts
            // run once the I/O threads start; only the first seat, which created the table, asks
            // for the start.
            asio::post(seat->ws.get_executor(), [&seat = *seat, &play, random, first = &seat == &table[0]] {
                if (first) Send(seat, play, {{"type", "start"}});
                Read(seat, play, random);
            });
        }
    // Stops the play at the time limit, or when nothing came for a minute.
    asio::steady_timer watch(io);
    std::function<void(boost::system::error_code)> check = [&](boost::system::error_code ec) {
        if (ec) return;
        const auto quiet = Clock::now() - Clock::time_point(Clock::duration(play.lastHeard.load()));
        // Stopping the context is the only way the play ends, as this check always leaves another
        // timer pending. The silence rule covers all tables together: one message to any seat
        // resets it.
        if ((limit > 0 && Clock::now() - started >= std::chrono::duration<double>(limit)) || quiet > 60s) return io.stop();
        watch.expires_after(100ms);
        watch.async_wait(check);
    };
    watch.expires_after(100ms);
    watch.async_wait(check);
    std::atomic<bool> done{false};
    size_t peakBytes = seatedBytes;
    // Has a thread of its own so that reading /proc does not hold up the seats' handlers. It alone
    // writes peakBytes until it is joined, so the plain variable is enough.
    std::thread sampler([&] {
        while (!done) {
            peakBytes = std::max(peakBytes, ResidentBytes(server.Pid()));
            std::this_thread::sleep_for(100ms);
        }
    });
    rusage clientsBefore{};
    ::getrusage(RUSAGE_SELF, &clientsBefore);
    std::vector<std::thread> ioThreads;
    for (int i = 0; i < clientThreads; ++i) ioThreads.emplace_back([&io] { io.run(); });
    for (auto& t : ioThreads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = CpuSeconds(server.Pid()) - cpuBefore;
    rusage clientsAfter{};
    ::getrusage(RUSAGE_SELF, &clientsAfter);
    done = true;
    sampler.join();

    std::vector<double> trips, settled, starts;
    int decisions = 0, unfinished = 0;
    // With a settle time of 5, a decision sent 4.9 s after the start is left out even if its view
    // came at 5.1 s: the moment of sending decides.
    const auto settledFrom = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settle));
    for (auto& table : tables)
        for (auto& seat : table) {
            trips.insert(trips.end(), seat->trips.begin(), seat->trips.end());
            for (size_t i = 0; i < seat->trips.size(); ++i)
                if (seat->sent[i] >= settledFrom) settled.push_back(seat->trips[i]);
            decisions += seat->decisions;
            if (seat->dealt) starts.push_back(std::chrono::duration<double, std::milli>(*seat->dealt - started).count());
            unfinished += !seat->over;
        }
    std::sort(trips.begin(), trips.end());
    std::sort(settled.begin(), settled.end());
    std::sort(starts.begin(), starts.end());
    // Expects sorted values. The index is q times the count, held to the last element: of 200
    // values, p99 is number 198 counted from 0. An empty list gives 0.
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
    std::printf("from the start to a seat's first view (%zu seats): p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
                starts.size(), quantile(starts, 0.5), quantile(starts, 0.99), starts.empty() ? 0.0 : starts.back());
    // The whole CPU time of the matches is shared out over the decisions, dealing and scoring
    // included. The floor of 1 avoids a division by zero when nobody decided.
    std::printf("server CPU per decision: %.1f us (%.2f CPU s over the matches)\n", cpu / std::max(decisions, 1) * 1e6,
                cpu);
    std::printf("server memory per table: %.1f KiB seated (4 sockets), %.1f KiB at the peak of play\n",
                (static_cast<double>(seatedBytes) - static_cast<double>(idleBytes)) / tableCount / 1024,
                (static_cast<double>(peakBytes) - static_cast<double>(idleBytes)) / tableCount / 1024);
    auto userSystem = [](const rusage& r) {
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    std::printf("the clients' CPU over the matches (this process, %d I/O threads): %.2f s\n", clientThreads,
                userSystem(clientsAfter) - userSystem(clientsBefore));
    server.Stop();
    tables.clear();
    // Seats left unfinished mean failure only when no time limit was set, since a limit is
    // expected to cut matches short.
    return unfinished == 0 || limit > 0 ? 0 : 1;
}
