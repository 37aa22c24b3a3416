// What a hostile client can try on callbreak-server, one table per kind of attack.
// GCC's sanitizer build sees Beast's response parser's optional Content-Length as
// maybe uninitialised (a false alarm inside Boost).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <boost/beast/http.hpp>
#include <fstream>
#include <future>
#include <thread>

#include "ServerFixture.h"
#include "backend/RateLimiter.h"
#include "backend/SqliteServerStore.h"
#include "backend/server/SessionCache.h"

using nlohmann::json;
namespace http = boost::beast::http;

namespace {
// A raw connection to the server on loopback; every read gives up after readSeconds.
class Raw {
public:
    // A failed connect is kept in connected and not thrown, so a test can expect a refusal. The
    // receive timeout makes a blocked recv return -1 after readSeconds, which Read reports as -1
    // and ClosedByServer as false.
    explicit Raw(int port, int readSeconds = 20) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval tv{readSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Raw() {
        if (fd >= 0) ::close(fd);
    }
    // The destructor closes fd, so a copy would close the same descriptor twice. Tests that keep
    // many connections hold them through unique_ptr.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    // send may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE would
    // end the whole test process.
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // One answer (status -1 when none could be read; bodies up to 64 MB).
    int Read(http::response<http::string_body>& out) {
        http::response_parser<http::string_body> parser;
        // The limits are raised so that the client's own parser does not reject a large answer
        // that a test wants to look at.
        parser.body_limit(64u << 20);
        parser.header_limit(1u << 20);
        // Each round first parses what is already in pending and calls recv only when the parser
        // can do nothing more with it. The other order could block on bytes that have already
        // arrived.
        for (;;) {
            if (!pending.empty()) {
                boost::system::error_code ec;
                const size_t used = parser.put(boost::asio::buffer(pending), ec);
                // Only what the parser consumed goes away. Bytes after the end of this answer stay
                // for the next Read on the same connection.
                pending.erase(0, used);
                // need_more only says that the buffered bytes stop in the middle of an element, so
                // it leads on to recv and does not count as a failure.
                if (ec && ec != http::error::need_more) return -1;
                if (parser.is_done()) {
                    out = parser.release();
                    return static_cast<int>(out.result_int());
                }
                // One put may stop after the header with body bytes still left in pending, so
                // these are offered again before anything waits on the socket.
                if (used > 0) continue;
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                // An answer with neither a length nor chunks ends when the connection closes.
                // put_eof accepts that case and reports an error for a body cut short of its
                // stated length, which then gives -1.
                if (n == 0 && parser.is_header_done() && !parser.is_done()) {
                    boost::system::error_code ec;
                    parser.put_eof(ec);
                    if (!ec) {
                        out = parser.release();
                        return static_cast<int>(out.result_int());
                    }
                }
                return -1;
            }
            pending.append(chunk, static_cast<size_t>(n));
        }
    }
    // Sends a request and reads its answer.
    int Exchange(const std::string& bytes, http::response<http::string_body>& out) {
        // The result of Send is not checked: the server may refuse a large request and close
        // before taking all of it, and its answer can still be there to read.
        Send(bytes);
        return Read(out);
    }
    // True when the server closed the connection (end of stream or reset) before
    // the read time ran out.
    bool ClosedByServer() {
        // Data that arrives before the close is thrown away, so this also works after an answer
        // was sent. When the read time runs out errno is not ECONNRESET, and the result is false.
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }
    int Fd() const { return fd; }
    bool connected = false;

    // How many of the connections the server closed within the given time (all of
    // them watched at once).
    static int CountClosed(const std::vector<std::unique_ptr<Raw>>& conns, int seconds) {
        // One mark per connection, by its index in conns, so that each is counted at most once and
        // leaves the poll set once it is closed.
        std::vector<bool> closed(conns.size(), false);
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (count < static_cast<int>(conns.size()) && std::chrono::steady_clock::now() < end) {
            std::vector<pollfd> fds;
            // fds holds only the connections still open, so its positions drift from those in
            // conns; which[k] leads back. With connection 0 closed, fds[0] is connection 1 and
            // which[0] is 1.
            std::vector<size_t> which;
            for (size_t i = 0; i < conns.size(); ++i)
                if (!closed[i]) {
                    fds.push_back({conns[i]->fd, POLLIN, 0});
                    which.push_back(i);
                }
            // The short wait of 200 ms brings the loop back to check the deadline even when no
            // connection stirs.
            if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
            for (size_t k = 0; k < fds.size(); ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char chunk[4096];
                // MSG_DONTWAIT keeps one connection from holding up the others. Bytes read here
                // are dropped and the connection stays watched, since only an end of stream or a
                // real error counts as closed.
                const ssize_t n = ::recv(fds[k].fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    closed[which[k]] = true;
                    ++count;
                }
            }
        }
        return count;
    }

private:
    int fd = -1;
    // Bytes received but not yet consumed by a parser. They outlive a single Read, because one
    // recv can bring more than one answer.
    std::string pending;
};

// Each line in headers must bring its own line end, as the blank line that ends the block is added
// right after. The method is sent as given, so tests can invent one.
std::string Request(const std::string& method, const std::string& path, const std::string& headers = "",
                    const std::string& body = "") {
    std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    // A POST states its length even when empty, as 0, so that the server need not guess whether a
    // body follows.
    if (!body.empty() || method == "POST") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// Cuts the body into pieces of chunk bytes, the last one shorter: 12 bytes with chunk 5 go as 5, 5
// and 2. chunk must be above zero, or at would not advance.
std::string Chunked(const std::string& path, const std::string& body, size_t chunk) {
    std::string out = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += chunk) {
        const std::string part = body.substr(at, chunk);
        char size[32];
        // Chunk sizes are written in hexadecimal, so a piece of 1000 bytes is announced as 3e8.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    // The chunk of size zero ends the body; without it the server would go on waiting for more.
    return out + "0\r\n\r\n";
}

// Another process's write lock on a SQLite file, held until Release (or the end).
class SqliteLock {
public:
    explicit SqliteLock(const std::filesystem::path& file) {
        sqlite3_open(file.c_str(), &db);
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. If the lock can't be had, locked stays false, which is why the tests assert
        // it before relying on it.
        locked = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The transaction is rolled back before the handle is closed, also when a test leaves early
    // through a failed assertion.
    ~SqliteLock() {
        Release();
        sqlite3_close(db);
    }
    // Clearing locked makes a second call do nothing, which the destructor needs after a test has
    // released the lock itself.
    void Release() {
        if (locked) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        locked = false;
    }
    bool locked = false;

private:
    sqlite3* db = nullptr;
};

// The value of a metric without labels in the server's /metrics text; -1 when absent.
double MetricValue(ApiClient& api, const std::string& name) {
    httplib::Result res = api.Raw().Get("/metrics");
    if (!res) return -1;
    // The newline before the name and the space after it tie the match to a whole sample line, so
    // comment lines, longer names and samples with labels do not match.
    const size_t at = res->body.find("\n" + name + " ");
    // at points to the newline, so the value starts after that one character, the name and the
    // space: name.size() + 2 further on.
    return at == std::string::npos ? -1 : std::atof(res->body.c_str() + at + name.size() + 2);
}

std::string LoginBody(const std::string& customId) {
    return json{{"customId", customId}, {"createAccount", true}}.dump();
}

class ServerLimits : public ServerTest {
protected:
    // A server without the login limit unless the config sets one.
    ServerProcess& Start(json config = json::object(), std::vector<std::string> args = {}) {
        // An empty pair of braces passed as the config makes a null JSON value, and value() throws
        // on anything but an object.
        if (!config.is_object()) config = json::object();
        config["loginsPerMinute"] = config.value("loginsPerMinute", 0);
        return StartServer(config, args);
    }
};

// n calls at once, each on a connection of its own: additions of one coin, and
// inventory reads between them (the odd ones).
std::vector<ApiAnswer> AddAndReadAtOnce(int port, const std::string& ticket, size_t n) {
    // The vector has its full size before any thread starts, so each thread writes only its own
    // slot and no lock is needed. With n = 6, slots 0, 2 and 4 are additions and 1, 3 and 5 are
    // reads.
    std::vector<ApiAnswer> answers(n);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < n; ++i)
        clients.emplace_back([&, i] {
            ApiClient own(port);
            answers[i] = i % 2 ? own.Get("/v1/inventory", ticket)
                               : own.Post("/v1/currency/add", json{{"code", "GD"}, {"amount", 1}}, ticket);
        });
    // The threads use answers, port and ticket by reference, so all must have ended before the
    // function returns.
    for (auto& t : clients) t.join();
    return answers;
}
}  // namespace

TEST_F(ServerLimits, EncodedBodiesAreRefusedAndChunkedBodiesCountTowardsTheCap) {
    Start({{"maxBodyBytes", 4096}});
    struct Case {
        std::string name, request;
        int status;
        std::string code;
    };
    // Far above the cap of 4096 bytes. It is a well-formed login apart from its size, so the 413
    // can only come from the length.
    const std::string pad = "{\"customId\": \"c\", \"createAccount\": true, \"pad\": \"" + std::string(200000, 'x') + "\"}";
    // The case in pieces of 7 sends 5000 bytes as 715 chunks. Each is far below the cap, so only a
    // running total over all the chunks can refuse it.
    const std::vector<Case> cases = {
        {"gzip body", Request("POST", "/v1/login", "Content-Encoding: gzip\r\n", std::string("\x1f\x8b\x08\x00", 4)), 415,
         "UnsupportedMediaType"},
        {"br body", Request("POST", "/v1/login", "Content-Encoding: br\r\n", "\x8b\x7f\x80"), 415, "UnsupportedMediaType"},
        {"deflate body", Request("POST", "/v1/login", "Content-Encoding: deflate\r\n", "x\x9c"), 415,
         "UnsupportedMediaType"},
        {"chunked past the cap", Chunked("/v1/login", pad, 1000), 413, "PayloadTooLarge"},
        {"chunked in small pieces past the cap", Chunked("/v1/login", pad.substr(0, 5000), 7), 413, "PayloadTooLarge"},
        {"chunked within the cap", Chunked("/v1/login", LoginBody("chunked"), 5), 200, ""},
        {"identity", Request("POST", "/v1/login", "Content-Encoding: identity\r\n", LoginBody("plain")), 200, ""},
    };
    for (const Case& c : cases) {
        // A fresh connection for each case, so a close after a refusal does not spoil the next
        // one.
        Raw conn(server->Port());
        http::response<http::string_body> answer;
        EXPECT_EQ(conn.Exchange(c.request, answer), c.status) << c.name;
        if (!c.code.empty()) {
            EXPECT_EQ(json::parse(answer.body(), nullptr, false)["error"], c.code) << c.name;
        }
    }
    // After all the refusals the server must still answer an ordinary request.
    EXPECT_EQ(api->Get("/v1/health").status, 200);
}

TEST_F(ServerLimits, HeaderBlocksPastTheCapAnswer431) {
    Start({{"maxHeaderBytes", 16384}});
    struct Case {
        size_t padBytes;
        int status;
    };
    // The pad grows in header lines of 999 bytes (7 for the name, 990 of filling, 2 for the line
    // end). 14000 gives 14 lines or 13986 bytes, under the cap of 16384; 17000 gives 17 lines or
    // 16983 bytes, over it even without the request line.
    for (const Case& c : std::vector<Case>{{1000, 200}, {14000, 200}, {17000, 431}, {2u << 20, 431}}) {
        std::string headers;
        for (size_t at = 0; at < c.padBytes; at += 1000) headers += "X-Pad: " + std::string(990, 'p') + "\r\n";
        Raw conn(server->Port());
        http::response<http::string_body> answer;
        EXPECT_EQ(conn.Exchange(Request("GET", "/v1/health", headers), answer), c.status) << c.padBytes;
        if (c.status == 431) {
            EXPECT_EQ(json::parse(answer.body(), nullptr, false)["error"], "HeadersTooLarge");
        }
    }
}

TEST_F(ServerLimits, ManyIdleAndTricklingConnectionsLeaveNewRequestsAnsweredAndTricklersAreClosed) {
    // All 400 connections come from loopback, so the cap per address has to be well above that
    // number. There are far fewer threads than connections, so the test fails if a waiting
    // connection keeps a thread to itself.
    Start({{"readTimeoutSeconds", 2}, {"maxConnectionsPerAddress", 5000}, {"threads", 16}});
    std::vector<std::unique_ptr<Raw>> idle, tricklers;
    for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<Raw>(server->Port(), 15));
    for (int i = 0; i < 100; ++i) {
        tricklers.push_back(std::make_unique<Raw>(server->Port(), 15));
        // Only the request line is sent, so the header block stays open however many bytes follow.
        tricklers.back()->Send("POST /v1/login HTTP/1.1\r\n");
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {  // one header byte per connection every 200 ms, never the end
        while (!stop) {
            // Some of these connections are closed by the server while the loop still writes to
            // them. MSG_NOSIGNAL makes those writes plain failures, which are ignored.
            for (auto& t : tricklers) ::send(t->Fd(), "X", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    const std::string ticket = Ticket("device-1");
    EXPECT_EQ(api->Post("/v1/currency/add", json{{"code", "GD"}, {"amount", 3}}, ticket).status, 200);
    EXPECT_EQ(api->Get("/v1/health").status, 200);
    // The request deadline is 2 seconds, so 20 leaves a slow machine plenty of room.
    const int closed = Raw::CountClosed(tricklers, 20);
    stop = true;
    // The thread uses tricklers and stop by reference and must end before they are destroyed. No
    // assertion that returns early may stand between its start and this join, as destroying a
    // running std::thread ends the process.
    trickle.join();
    EXPECT_EQ(closed, 100);  // each by the whole-request deadline, not by its silence
    EXPECT_EQ(api->Get("/v1/inventory", ticket).body["virtualCurrency"]["GD"], 3);
}

TEST_F(ServerLimits, ConnectionsPastThePerAddressCapAreClosedAtOnce) {
    Start({{"readTimeoutSeconds", 30}, {"maxConnectionsPerAddress", 4}});
    std::vector<std::unique_ptr<Raw>> held;
    // Three held connections and the fourth fill the cap of 4, so the fifth is the one past it.
    // They are opened one after another to keep that order.
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Raw>(server->Port(), 10));
    Raw fourth(server->Port(), 10), fifth(server->Port(), 10);
    EXPECT_TRUE(fifth.ClosedByServer());
    http::response<http::string_body> answer;
    EXPECT_EQ(fourth.Exchange(Request("GET", "/v1/health"), answer), 200);
    held.clear();
    // The server learns of the closed connections a little later, so the request is repeated for
    // up to 50 times 50 ms before it has to succeed.
    for (int i = 0; i < 50 && api->Get("/v1/health").status != 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(api->Get("/v1/health").status, 200);
}

TEST_F(ServerLimits, SigtermEndsWithinTheDrainDeadlineDespiteIdleAndTricklingClients) {
    // The read timeout is set far above the drain time, so that only the drain deadline can end
    // these two connections within the test.
    Start({{"readTimeoutSeconds", 120}, {"drainSeconds", 2}});
    Raw keptAlive(server->Port()), trickler(server->Port());
    http::response<http::string_body> answer;
    ASSERT_EQ(keptAlive.Exchange(Request("GET", "/v1/health"), answer), 200);
    // The request line is left unfinished, so the server has a request begun but never complete
    // when the signal arrives.
    trickler.Send("GET /v1/hea");
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            ::send(trickler.Fd(), "X", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    EXPECT_EQ(server->Stop(SIGTERM), 0);  // the harness waits up to a minute
    stop = true;
    trickle.join();
    EXPECT_TRUE(keptAlive.ClosedByServer());
}

TEST_F(ServerLimits, ADrainingServerRefusesNewConnectionsAndStillAnswersTheRequestInFlight) {
    // Both limits are a minute, so neither cuts off the addition while the test holds the lock.
    Start({{"storeTimeoutMs", 60000}, {"drainSeconds", 60}});
    const std::string ticket = Ticket("device-1");
    const json addOne = {{"code", "GD"}, {"amount", 1}};
    ASSERT_EQ(api->Post("/v1/currency/add", addOne, ticket).status, 200);
    // With the write lock held elsewhere, the next addition stays inside the store until the test
    // lets it go. This gives a request in flight for as long as needed.
    auto lock = std::make_unique<SqliteLock>(dir / "server.sqlite");
    ASSERT_TRUE(lock->locked);
    ApiAnswer inFlight;
    std::thread adder([&] { inFlight = ApiClient(server->Port()).Post("/v1/currency/add", addOne, ticket); });
    // Waits up to 600 times 50 ms for the call to show in the metric. An absent metric reads as -1
    // and so counts as not there yet.
    for (int i = 0; i < 600 && MetricValue(*api, "callbreak_api_calls_in_flight") < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool waiting = MetricValue(*api, "callbreak_api_calls_in_flight") == 1;  // on the store
    // An EXPECT and not an ASSERT: returning here would destroy adder while it can still be
    // joined, which ends the process. The flag waiting guards the steps below in its place.
    EXPECT_TRUE(waiting) << "the addition never reached the store";
    api.reset();  // the call in flight is the only connection the server still has
    bool refused = false;
    // Signal is used here and Stop only later, because the server can't finish its drain before
    // the lock is released further down.
    if (waiting) server->Signal(SIGTERM);
    // The listening socket may take connections for a moment after the signal, so the probe
    // repeats until one is refused.
    for (int i = 0; waiting && i < 600 && !refused; ++i) {
        refused = !Raw(server->Port()).connected;
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(refused);  // no new connection while it drains
    // This runs whether or not the server was seen waiting, since the join below needs the
    // addition to end.
    lock->Release();
    adder.join();
    if (!waiting) return;
    EXPECT_EQ(inFlight.status, 200);  // the request in flight is answered, and its change made
    EXPECT_EQ(inFlight.body["balance"], 2);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
    // A new server reads the balance, which shows that the change was stored and not only
    // reported: 1 from the first addition and 1 from the one in flight.
    Start();
    EXPECT_EQ(api->Get("/v1/inventory", Ticket("device-1")).body["virtualCurrency"]["GD"], 2);
}

TEST_F(ServerLimits, MetricsLabelsComeFromAFixedSet) {
    Start();
    for (int i = 0; i < 50; ++i) {
        Raw conn(server->Port());
        http::response<http::string_body> answer;
        // Odd rounds put an invented method on a known route, and even rounds invent the path as
        // well. Either one used as a label as it came would show up in the metrics text.
        conn.Exchange(Request("INVENTED" + std::to_string(i), i % 2 ? "/v1/health" : "/invented-" + std::to_string(i)),
                      answer);
    }
    auto metrics = api->Raw().Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->body.find("INVENTED"), std::string::npos);
    EXPECT_EQ(metrics->body.find("invented"), std::string::npos);
    EXPECT_NE(metrics->body.find("method=\"other\""), std::string::npos) << metrics->body;
}

TEST_F(ServerLimits, AWrongMethodOnAKnownRouteAnswers405WithAllow) {
    Start();
    struct Case {
        std::string method, path, allow;
    };
    for (const Case& c : std::vector<Case>{{"DELETE", "/v1/login", "POST"},
                                           {"POST", "/v1/health", "GET"},
                                           {"PUT", "/v1/data", "GET, POST"},
                                           {"GET", "/v1/currency/subtract", "POST"}}) {
        Raw conn(server->Port());
        http::response<http::string_body> answer;
        EXPECT_EQ(conn.Exchange(Request(c.method, c.path), answer), 405) << c.method << " " << c.path;
        // Compared as text, so for a route with two methods their order and the comma count too.
        EXPECT_EQ(std::string(answer[http::field::allow]), c.allow) << c.path;
        EXPECT_EQ(json::parse(answer.body(), nullptr, false)["error"], "MethodNotAllowed");
    }
}

TEST_F(ServerLimits, PlayerDataHasCapsPerPlayerAndARefusedWriteChangesNothing) {
    Start({{"maxDataKeysPerPlayer", 4}, {"maxDataBytesPerPlayer", 100}});
    const std::string ticket = Ticket("device-1");
    struct Case {
        json data;
        int status;
    };
    // The steps build on one another, so their order matters. Counting keys and values, the 97
    // bytes for a would make 98 + 2 + 2 + 2 = 104, past 100. The 80 for b make 2 + 81 + 2 + 2 =
    // 87, which fits, and 20 more for c would make 106.
    const std::vector<Case> steps = {
        {{{"a", "1"}, {"b", "2"}}, 200},
        {{{"c", "3"}, {"d", "4"}}, 200},
        {{{"e", "5"}}, 413},                     // a fifth key
        {{{"a", "x"}}, 200},                     // replacing a key is fine
        {{{"a", std::string(97, 'y')}}, 413},    // past the bytes per player
        {{{"b", std::string(80, 'z')}}, 200},
        {{{"c", std::string(20, 'w')}}, 413},
    };
    for (const Case& c : steps) {
        ApiAnswer answer = api->Post("/v1/data", json{{"data", c.data}}, ticket);
        EXPECT_EQ(answer.status, c.status) << c.data;
        if (c.status == 413) {
            EXPECT_EQ(answer.body["error"], "DataTooLarge");
        }
    }
    // a holds x and c holds 3, so neither refused replacement left a trace, and the refused fifth
    // key e is absent.
    EXPECT_EQ(api->Get("/v1/data", ticket).body["data"],
              (json{{"a", {{"value", "x"}}}, {"b", {{"value", std::string(80, 'z')}}}, {"c", {{"value", "3"}}}, {"d", {{"value", "4"}}}}));
}

TEST_F(ServerLimits, StaticFilesTakeOneRangeAreSentAsStoredAndNoLinkIsFollowed) {
    const auto web = dir / "web", outside = dir / "outside";
    std::filesystem::create_directories(web / "assets");
    std::filesystem::create_directories(outside);
    // Each temporary stream closes at the end of its statement, so the files are complete on disk
    // before the server starts.
    std::ofstream(web / "index.html") << "<html>hi</html>";
    const std::string script = "console.log('" + std::string(3000, 's') + "');";
    std::ofstream(web / "app.js") << script;
    // Not real gzip data, so an answer that equals it shows that the server passes the stored copy
    // on without packing or unpacking it.
    const std::string stored = "stored gzip bytes, sent as they are";
    std::ofstream(web / "app.js.gz") << stored;
    const std::string storedBr = "stored brotli bytes, sent as they are";
    std::ofstream(web / "page.js") << script;
    std::ofstream(web / "page.js.gz") << stored;
    std::ofstream(web / "page.js.br") << storedBr;
    std::string wasm(100000, '\0');
    // The bytes step by 7 modulo 256 and repeat only every 256 positions, so a range that starts a
    // few bytes off gives a different body. Position 10 holds 70.
    for (size_t i = 0; i < wasm.size(); ++i) wasm[i] = static_cast<char>(i * 7);
    std::ofstream(web / "game.wasm", std::ios::binary) << wasm;
    std::ofstream(outside / "secret.txt") << "SECRET";
    std::ofstream(web / "other.js") << "plain other";
    std::filesystem::create_directory_symlink(outside, web / "linked");
    // The link stands where the stored gzip copy of other.js would be, so following it would send
    // the file from outside under a permitted name.
    std::filesystem::create_symlink(outside / "secret.txt", web / "other.js.gz");
    std::filesystem::create_symlink(outside / "secret.txt", web / "assets" / "secret.txt");
    Start({}, {"--web", web.string()});
    std::string manyRanges = "Range: bytes=0-99999";
    // With the first one this makes 501 ranges, each asking for all 100000 bytes. Honouring them
    // all would send about 50 MB, so the expected answer is the plain file once, with 200.
    for (int i = 0; i < 500; ++i) manyRanges += ",0-99999";
    manyRanges += "\r\n";
    std::string apiRanges = "Range: bytes=0-0";
    for (int i = 0; i < 500; ++i) apiRanges += ",0-0";
    apiRanges += "\r\n";
    struct Case {
        std::string name, path, headers;
        int status;
        std::string body;       // expected exactly
        int contentEncodings;   // how many Content-Encoding headers
    };
    // app.js has only a gzip copy while page.js has both, so the two together show the order of
    // choice: brotli if accepted, then gzip, then the plain file. An empty body in a case means
    // the body is not compared.
    const std::vector<Case> cases = {
        {"one range", "/game.wasm", "Range: bytes=10-19\r\n", 206, wasm.substr(10, 10), 0},
        {"a suffix range", "/game.wasm", "Range: bytes=-5\r\n", 206, wasm.substr(wasm.size() - 5), 0},
        {"500 ranges get the whole file once", "/game.wasm", manyRanges, 200, wasm, 0},
        {"a range past the end", "/game.wasm", "Range: bytes=200000-\r\n", 416, "", 0},
        {"the stored gzip copy as it is", "/app.js", "Accept-Encoding: gzip, br\r\n", 200, stored, 1},
        {"br alone: the plain file", "/app.js", "Accept-Encoding: br\r\n", 200, script, 0},
        {"the stored brotli copy first", "/page.js", "Accept-Encoding: gzip, deflate, br\r\n", 200, storedBr, 1},
        {"brotli refused: gzip", "/page.js", "Accept-Encoding: gzip, br;q=0\r\n", 200, stored, 1},
        {"neither: the plain file", "/page.js", "Accept-Encoding: identity\r\n", 200, script, 0},
        {"a .gz copy that is a link is not used", "/other.js", "Accept-Encoding: gzip\r\n", 200, "plain other", 0},
        {"a linked folder", "/linked/secret.txt", "", 404, "", 0},
        {"a linked file", "/assets/secret.txt", "", 404, "", 0},
        {"dot dot", "/../outside/secret.txt", "", 404, "", 0},
    };
    for (const Case& c : cases) {
        Raw conn(server->Port());
        http::response<http::string_body> answer;
        EXPECT_EQ(conn.Exchange(Request("GET", c.path, c.headers), answer), c.status) << c.name;
        if (!c.body.empty()) {
            // Compared inside EXPECT_TRUE so that a failure prints the size, not a dump of 100000
            // bytes.
            EXPECT_TRUE(answer.body() == c.body) << c.name << ": " << answer.body().size() << " bytes";
        }
        EXPECT_EQ(static_cast<int>(answer.count(http::field::content_encoding)), c.contentEncodings) << c.name;
        // Checked for every case, also those that expect a 404 and name no body.
        EXPECT_EQ(answer.body().find("SECRET"), std::string::npos) << c.name;
    }
    // The API ignores Range.
    const std::string ticket = Ticket("device-1");
    ASSERT_EQ(api->Post("/v1/data", json{{"data", {{"k", std::string(4000, 'v')}}}}, ticket).status, 200);
    Raw conn(server->Port());
    http::response<http::string_body> answer;
    // The same kind of header with 501 ranges, here on an API route: the answer is a plain 200 and
    // the value comes back whole.
    EXPECT_EQ(conn.Exchange(Request("GET", "/v1/data", "Authorization: Bearer " + ticket + "\r\n" + apiRanges), answer), 200);
    EXPECT_EQ(json::parse(answer.body(), nullptr, false)["data"]["k"]["value"], std::string(4000, 'v'));
}

TEST(LoginLimiter, AFloodOfOtherAddressesNeitherForgetsAThrottledOneNorGrowsWithoutBound) {
    struct Case {
        size_t capacity, flood;
    };
    // Both floods are larger than the capacity, so the limiter has to make room while it runs. The
    // smaller pair shows this with 5000 addresses against 1000 places.
    for (const Case& c : std::vector<Case>{{1000, 5000}, {100000, 150000}}) {
        RateLimiter limiter(6, 2, c.capacity);
        // The first two calls pass and the third is refused, which puts the address into the
        // throttled state that the flood must not undo.
        EXPECT_TRUE(limiter.Allow("victim"));
        EXPECT_TRUE(limiter.Allow("victim"));
        EXPECT_FALSE(limiter.Allow("victim"));
        for (size_t i = 0; i < c.flood; ++i) {
            limiter.Allow("10." + std::to_string(i));
            if (i % 500 == 0) {
                // Asked again during the flood and not only at its end, so a lapse partway through
                // is seen too.
                EXPECT_FALSE(limiter.Allow("victim")) << c.capacity << " after " << i;
            }
        }
        EXPECT_FALSE(limiter.Allow("victim")) << c.capacity;
        EXPECT_LE(limiter.Size(), c.capacity);
    }
}

TEST(SessionCache, KeepsFoundSessionsUpToItsCapacityTheOldestGoingFirst) {
    SessionCache cache(3);
    EXPECT_FALSE(cache.Find("a"));
    cache.Keep("a", {"alice", 100});
    cache.Keep("a", {"mallory", 999});  // a hash kept once stays as first found
    cache.Keep("b", {"bob", 200});
    cache.Keep("c", {"carol", 300});
    EXPECT_EQ(cache.Find("a")->playerId, "alice");
    EXPECT_EQ(cache.Find("a")->expiresAt, 100);
    // The fourth entry goes over the capacity of 3 and pushes out a, although a was looked up just
    // before. The order is that of keeping, not of last use.
    cache.Keep("d", {"dave", 400});
    EXPECT_FALSE(cache.Find("a"));
    for (const char* hash : {"b", "c", "d"}) EXPECT_TRUE(cache.Find(hash)) << hash;
    EXPECT_EQ(cache.Size(), 3u);
}

// NUL and invalid UTF-8 in any text the API takes, on both stores.
class ServerTexts : public ::testing::TestWithParam<std::string> {};

TEST_P(ServerTexts, NulAndInvalidUtf8AreRefusedInEveryText) {
    // Declared first so that it is destroyed last, after the server and the store that use the
    // folder.
    ScratchFolder dir;
    ScratchStore scratch(GetParam(), dir.path);
    ASSERT_FALSE(scratch.Address().empty()) << scratch.Why();
    ServerProcess server(dir.path, scratch.Address(), {{"loginsPerMinute", 0}});
    ASSERT_TRUE(server.Start()) << server.Log();
    ApiClient api(server.Port());
    ApiAnswer victim = api.Login("victim");
    ASSERT_EQ(victim.status, 200);
    const std::string ticket = victim.body["sessionTicket"];
    ASSERT_EQ(api.Post("/v1/data", json{{"data", {{"k", "kept"}}}}, ticket).status, 200);
    struct Case {
        std::string path, body;
    };
    // In the raw strings the escape stays valid JSON and becomes a NUL only once decoded, while
    // \xff and \xc3\x28 are invalid bytes in the request itself: \xc3 opens a sequence of two
    // bytes and \x28 can't continue it. A store that cut text at the NUL would take the first
    // customId for victim.
    const std::vector<Case> cases = {
        {"/v1/login", R"({"customId": "victim\u0000x", "createAccount": true})"},
        {"/v1/login", "{\"customId\": \"victim\xff\", \"createAccount\": true}"},
        {"/v1/data", R"({"data": {"k\u0000ey": "v"}})"},
        {"/v1/data", R"({"data": {"k": "v\u0000w"}})"},
        {"/v1/data", "{\"data\": {\"k\xc3\x28\": \"v\"}}"},
        {"/v1/currency/add", R"({"code": "GD\u0000", "amount": 1})"},
    };
    for (const Case& c : cases) {
        ApiAnswer answer = api.Post(c.path, c.body, ticket);
        EXPECT_EQ(answer.status, 400) << c.path << " " << c.body;
        // Either code will do, as the bad text may be refused by the JSON parser or by the check
        // of the parameters.
        EXPECT_TRUE(answer.body["error"] == "InvalidParams" || answer.body["error"] == "InvalidJson") << answer.body;
    }
    // The data, the balance and the account are read back to show that none of the refused texts
    // got through in part.
    EXPECT_EQ(api.Get("/v1/data", ticket).body["data"], json::parse(R"({"k": {"value": "kept"}})"));
    EXPECT_EQ(api.Get("/v1/inventory", ticket).body["virtualCurrency"]["GD"], 0);
    ApiAnswer again = api.Login("victim");
    EXPECT_EQ(again.body["playerId"], victim.body["playerId"]);
    EXPECT_FALSE(again.body["newlyCreated"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerTexts, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(ServerStoreLimits, AFrozenDatabaseAnswers503WithinTheStatementAndWaitLimitsAndHealthStillAnswers) {
    ScratchPostgres postgres;
    ASSERT_TRUE(postgres.Ok()) << postgres.Why();
    ScratchFolder dir;
    // Six calls share two database connections, so some wait on the locked table and others for a
    // free connection. The two limits cover one kind of wait each, and both must end in the same
    // 503.
    ServerProcess server(dir.path, postgres.Url(),
                         {{"loginsPerMinute", 0}, {"storeTimeoutMs", 500}, {"storeWaitMs", 300}, {"dbConnections", 2}});
    ASSERT_TRUE(server.Start()) << server.Log();
    ApiClient api(server.Port());
    ApiAnswer login = api.Login("device-1");
    ASSERT_EQ(login.status, 200);
    const std::string ticket = login.body["sessionTicket"];
    const json addOne = {{"code", "GD"}, {"amount", 1}};
    ASSERT_EQ(api.Post("/v1/currency/add", addOne, ticket).status, 200);

    // Another client holds the balances table: every change and read of it waits.
    PGconn* lock = PQconnectdb(postgres.Url().c_str());
    ASSERT_EQ(PQstatus(lock), CONNECTION_OK) << PQerrorMessage(lock);
    // LOCK TABLE holds only within a transaction, so BEGIN has to come first.
    PQclear(PQexec(lock, "BEGIN"));
    // This mode conflicts even with a plain SELECT, so the inventory reads are held up as well as
    // the additions.
    PGresult* locked = PQexec(lock, "LOCK TABLE balances IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK);
    PQclear(locked);

    std::vector<ApiAnswer> answers;
    // Run from another thread so that the health request below is made while these calls are under
    // way.
    std::thread calls([&] { answers = AddAndReadAtOnce(server.Port(), ticket, 6); });
    EXPECT_EQ(api.Get("/v1/health").status, 200);
    calls.join();
    for (const ApiAnswer& answer : answers) {
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.body["error"], "StoreUnavailable");
    }
    // Ending the transaction gives the table back, which the addition below needs.
    PQclear(PQexec(lock, "ROLLBACK"));
    PQfinish(lock);
    ApiAnswer after = api.Post("/v1/currency/add", addOne, ticket);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body["balance"], 2);  // the refused ones changed nothing
}

// A SQLite file another process keeps locked: a change answers 503 past the
// statement timeout (reads go on beside the lock), and a longer timeout waits a lock out.
TEST(ServerStoreLimits, ASqliteFileLockedElsewhereAnswers503PastTheStatementTimeoutOrIsWaitedOut) {
    ScratchFolder dir;
    const auto file = dir / "server.sqlite";
    const json addOne = {{"code", "GD"}, {"amount", 1}};
    std::string ticket;
    {
        // The inner block ends this server before the next one opens the same file.
        ServerProcess server(dir.path, "sqlite:" + file.string(),
                             {{"loginsPerMinute", 0}, {"storeTimeoutMs", 500}, {"storeWaitMs", 300}});
        ASSERT_TRUE(server.Start()) << server.Log();
        ApiClient api(server.Port());
        ApiAnswer login = api.Login("device-1");
        ASSERT_EQ(login.status, 200);
        ticket = login.body["sessionTicket"];
        ASSERT_EQ(api.Post("/v1/currency/add", addOne, ticket).status, 200);
        SqliteLock lock(file);
        ASSERT_TRUE(lock.locked);
        std::vector<ApiAnswer> answers;
        std::thread calls([&] { answers = AddAndReadAtOnce(server.Port(), ticket, 6); });
        EXPECT_EQ(api.Get("/v1/health").status, 200);
        calls.join();
        for (size_t i = 0; i < answers.size(); ++i) {
            // Odd slots are reads, which go on beside the write lock and see the balance of 1 from
            // before it. Even slots are additions, which need the lock and run into the timeout of
            // 500 ms.
            if (i % 2) {
                EXPECT_EQ(answers[i].status, 200);
                EXPECT_EQ(answers[i].body["virtualCurrency"]["GD"], 1);
            } else {
                EXPECT_EQ(answers[i].status, 503);
                EXPECT_EQ(answers[i].body["error"], "StoreUnavailable");
            }
        }
        lock.Release();
        ApiAnswer after = api.Post("/v1/currency/add", addOne, ticket);
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body["balance"], 2);  // the refused ones changed nothing
    }
    // The same file and ticket are used again, so this part also relies on the session outliving
    // the first server.
    ServerProcess server(dir.path, "sqlite:" + file.string(), {{"loginsPerMinute", 0}, {"storeTimeoutMs", 60000}});
    ASSERT_TRUE(server.Start()) << server.Log();
    SqliteLock lock(file);
    ASSERT_TRUE(lock.locked);
    ApiAnswer waited;
    std::thread adder([&] { waited = ApiClient(server.Port()).Post("/v1/currency/add", addOne, ticket); });
    std::this_thread::sleep_for(std::chrono::seconds(7));  // a lock held longer than a fixed 5 s wait
    lock.Release();
    adder.join();
    EXPECT_EQ(waited.status, 200) << waited.body;
    // One addition before the lock, one after its release and this one make 3; the refused ones
    // add nothing.
    EXPECT_EQ(waited.body["balance"], 3);
}

// A change the writer has not taken up within the wait limit is answered unmade,
// also one answered through a callback while the writer waits on another
// process's lock; the change the writer holds is made once the lock goes.
TEST(ServerStoreLimits, AQueuedSqliteChangeIsAnsweredUnmadeAtTheWaitLimitWhileTheWriterWaits) {
    ScratchFolder dir;
    const auto file = dir / "store.sqlite";
    // The two long timeouts keep the lock itself from ending a change during the test, so only the
    // wait limit of 200 ms can answer one early.
    SqliteServerStore store(file, {.busyTimeoutMs = 120000, .statementTimeoutMs = 120000, .poolWaitMs = 200}, 2);
    ASSERT_TRUE(store.IsOpen()) << store.OpenError();
    const std::string player = store.LoginWithCustomId("device-1", true).value->playerId;
    // Declared after store and so destroyed before it: if an assertion fails, the lock goes first
    // and a waiting writer can finish.
    SqliteLock lock(file);
    ASSERT_TRUE(lock.locked);
    auto change = [&](int64_t amount) {
        // A promise can only be moved, so it is shared through a pointer, which lets the callback
        // be copied and keeps the promise alive until the answer comes.
        auto answer = std::make_shared<std::promise<StoreResult<CurrencyChangeResult>>>();
        auto got = answer->get_future();
        store.ChangeCurrencyThen(player, {"GD", amount, true, ""},
                                 [answer](StoreResult<CurrencyChangeResult> r) { answer->set_value(std::move(r)); });
        return got;
    };
    // The writer holds a change (waiting for the lock) once it stays unanswered past the wait limit.
    std::future<StoreResult<CurrencyChangeResult>> held;
    // A change may be answered at the wait limit before the writer takes it up, and then another
    // is tried. One still open after 2 seconds, ten times the limit, must be in the writer's
    // hands.
    for (int attempt = 0; attempt < 20 && !held.valid(); ++attempt) {
        auto first = change(1);
        if (first.wait_for(std::chrono::seconds(2)) == std::future_status::timeout) held = std::move(first);
    }
    ASSERT_TRUE(held.valid());
    // Worth 10 where the held change is worth 1, so if it were made after all the balance would be
    // 11.
    auto queued = change(10);
    // 60 seconds is well below the 120 of the other timeouts, so an answer in this time can't come
    // from them.
    ASSERT_EQ(queued.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto refused = queued.get();
    EXPECT_EQ(refused.error.code, StoreErrorCode::Unavailable);
    EXPECT_NE(refused.error.message.find("wait limit"), std::string::npos) << refused.error.message;
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still waiting for the lock
    // Released before get, which would otherwise block until the writer gave up on the lock.
    lock.Release();
    const auto made = held.get();
    ASSERT_TRUE(made.Ok()) << made.error.message;
    EXPECT_EQ(made.value->balance, 1);
    EXPECT_EQ(store.GetBalances(player).value->at("GD"), 1);  // the refused one changed nothing
}
