#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "HttpTypes.h"

// The limits of the HTTP layer; every one is a server setting.
struct HttpLimits {
    size_t maxHeaderBytes = size_t{16} * 1024;    // request line and headers; more answers 431
    size_t maxBodyBytes = size_t{64} * 1024;      // body bytes as the handler sees them (chunked counted); 413
    std::chrono::milliseconds requestTimeout{5000};  // a whole request (and a keep-alive wait) within this
    int maxConnectionsPerAddress = 512;    // more from one address are closed at once
    std::chrono::milliseconds drainTimeout{5000};    // after Stop, requests in flight get this long
};

// Something the server closes when it stops (a connection, a WebSocket).
class HttpStoppable {
public:
    virtual ~HttpStoppable() = default;
    // Called on any thread once the server stops: finish what is in flight, then close.
    virtual void OnStop() = 0;
    // Called once the I/O threads ended (the drain deadline passed): close now.
    virtual void Abort() = 0;
};

// HTTP/1.1 on Boost.Beast: an acceptor and connections on a few I/O threads,
// handlers on a pool of workers (they may wait on the store), deferred handlers
// on the I/O threads (they answer later, from any thread, and hold no worker).
// Routes are exact paths, or paths with "{name}" segments (each matches one
// non-empty segment, its value in HttpRequest::matches); a known path asked with
// another method answers 405 with Allow; other paths go to the fallback or answer 404. Request bodies with a Content-Encoding
// answer 415. Answers the server makes itself (404, 405, 413, 415, 431) get their
// body from the error handler.
class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    // Finishes a deferred answer: fill (may be empty) runs on the connection's I/O
    // thread, then the answer is written. Call it once, from any thread; later calls do nothing.
    using Later = std::function<void(std::function<void(HttpResponse&)> fill)>;
    // A handler that answers through later instead of returning with the answer: it
    // runs on the I/O thread and must not wait (hand waiting work to Workers() or a
    // store's callback). res may be filled before later is called.
    using Deferred = std::function<void(const HttpRequest&, HttpResponse&, Later later)>;
    using Raw = boost::beast::http::request<boost::beast::http::string_body>;
    // An upgrade checked: called on a worker; true to go on (with a value for accept),
    // false with an answer in res.
    using UpgradeCheck = std::function<bool(const HttpRequest&, HttpResponse& res, std::string& accepted)>;
    // The stream and the request that asked for the upgrade; slot holds the
    // connection's place in the per-address count for as long as it is kept.
    using UpgradeAccept = std::function<void(boost::beast::tcp_stream stream, Raw request, std::string accepted,
                                             std::shared_ptr<void> slot)>;

    HttpServer(HttpLimits limits, int workers, int ioThreads);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // inlined: answered on the I/O thread, for handlers that never wait (health, metrics).
    void Route(const std::string& method, const std::string& path, Handler handler, bool inlined = false);
    void RouteDeferred(const std::string& method, const std::string& path, Deferred handler);
    // For GET paths no route knows (static files).
    void Fallback(Handler handler);
    void Upgrade(const std::string& path, UpgradeCheck check, UpgradeAccept accept);
    // Fills the body of an answer the server made (res.status set, body empty).
    void OnError(Handler handler) { errorHandler = std::move(handler); }
    // Called after every answer, on the thread that made it.
    void OnAnswered(std::function<void(const HttpRequest&, const HttpResponse&)> logger) { answered = std::move(logger); }

    // Binds and listens; the port (the one picked when port is 0) or -1.
    int Listen(const std::string& address, int port);
    // Serves until Stop has drained (or its deadline passed).
    void Run();
    // Any thread: refuse new connections, let requests in flight finish within the
    // drain deadline, close the rest.
    void Stop();

    // For connections and sockets: a place in the stop list; the id to drop it with.
    uint64_t Track(std::weak_ptr<HttpStoppable> item);
    void Untrack(uint64_t id);
    bool Stopping() const { return stopping; }
    boost::asio::io_context& Io() { return io; }
    boost::asio::thread_pool& Workers() { return workers; }
    const HttpLimits& Limits() const { return limits; }

    // The per-address count: a slot, or null when the address has its cap.
    std::shared_ptr<void> TakeSlot(const std::string& address);

private:
    class Session;
    friend class Session;
    // What answers one method of a route: a handler (on a worker, or inlined on the
    // I/O thread) or a deferred one.
    struct Endpoint {
        Handler handler;
        bool inlined = false;
        Deferred deferred;
    };
    struct RouteEntry {
        std::map<std::string, Endpoint> byMethod;
    };

    void Accept();
    // Fills res for a request that was read whole (routes, 404, 405).
    void Dispatch(HttpRequest& req, HttpResponse& res, const Endpoint*& found);
    void Add(const std::string& method, const std::string& path, Endpoint endpoint);
    // The route a path names (exact first, then the patterns in the order added); null when none.
    RouteEntry* Find(HttpRequest& req);
    void FinishError(const HttpRequest& req, HttpResponse& res) const;

    HttpLimits limits;
    std::map<std::string, RouteEntry> routes;
    std::vector<std::pair<std::vector<std::string>, RouteEntry>> patterns;  // segments, "{...}" for any
    Endpoint fallbackEntry;
    std::map<std::string, std::pair<UpgradeCheck, UpgradeAccept>> upgrades;
    Handler errorHandler;
    std::function<void(const HttpRequest&, const HttpResponse&)> answered;

    std::mutex trackMutex;
    std::unordered_map<uint64_t, std::weak_ptr<HttpStoppable>> tracked;
    uint64_t nextId = 1;
    std::unordered_map<std::string, int> perAddress;
    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};

    int ioThreads;
    boost::asio::thread_pool workers;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor;
    std::unique_ptr<boost::asio::steady_timer> drainTimer;
};
