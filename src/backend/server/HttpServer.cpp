/*
 * Serves HTTP/1.1 connections asynchronously: Accept reserves a per-address slot for a new socket
 * and starts a Session, which cycles through ReadHeader, OnHeader, ReadBody, OnRequest and Answer
 * until it closes. While the I/O threads run, a Session works on its stream on its own strand;
 * plain handlers and upgrade checks run on the worker pool and post back to it. Dispatch picks an
 * endpoint from the route tables or fills in a 404 or 405 itself. Those tables and the callbacks
 * are read without a lock, so register them before Run. Stop and Untrack use the tracked list to
 * end the I/O loop once connections have drained.
 */
#include "HttpServer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>  // Boost.URL built here, header-only

#include <algorithm>
#include <optional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char can hold for bytes
               // above 127, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Find(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
    for (const auto& [key, value] : headers)
        if (SameName(key, name)) return value;
    // An absent header and one with an empty value look the same here; Has tells them apart.
    return "";
}

bool Has(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
    for (const auto& [key, value] : headers)
        if (SameName(key, name)) return true;
    return false;
}

// A request the client sent wrong (answered 400), not a connection that ended,
// timed out or was closed by the server.
bool IsParseError(const beast::error_code& ec) {
    // bad_target merely supplies the category of Beast's HTTP errors. Timeouts, resets and
    // cancelled operations belong to other categories, so they give false and the connection
    // closes without an answer.
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// The request as handlers see it; false when its target is not an origin-form URL.
bool Translate(const HttpServer::Raw& raw, const std::string& remote, HttpRequest& out) {
    // These fields are filled before the target is parsed, so the error handler still sees the
    // method, target and headers of a request whose target is rejected.
    out.method = std::string(raw.method_string());
    out.target = std::string(raw.target());
    out.remote_addr = remote;
    for (const auto& field : raw) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    auto url = boost::urls::parse_origin_form(raw.target());
    if (!url) return false;
    // path() is percent-decoded, so "/a/1%2F2" becomes "/a/1/2" and later counts as three segments
    // when patterns are matched.
    out.path = url->path();
    for (const auto& param : url->params()) out.params.emplace(param.key, param.value);
    return true;
}
}  // namespace

bool HttpRequest::has_header(const std::string& name) const { return Has(headers, name); }
std::string HttpRequest::get_header_value(const std::string& name) const { return Find(headers, name); }
std::string HttpRequest::get_param_value(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? "" : it->second;
}
bool HttpResponse::has_header(const std::string& name) const { return Has(headers, name); }
std::string HttpResponse::get_header_value(const std::string& name) const { return Find(headers, name); }
void HttpResponse::set_header(const std::string& name, std::string value) {
    for (auto& [key, old] : headers)
        if (SameName(key, name)) {
            // The value changes but the header keeps its position and the spelling it was first
            // added with.
            old = std::move(value);
            return;
        }
    headers.emplace_back(name, std::move(value));
}
void HttpResponse::set_content(std::string content, const std::string& contentType) {
    body = std::move(content);
    set_header("Content-Type", contentType);
}

// One connection: reads a request within the limits, has it answered, writes the
// answer, and waits for the next one (keep-alive) until the deadline.
class HttpServer::Session : public HttpStoppable, public std::enable_shared_from_this<HttpServer::Session> {
public:
    Session(HttpServer& server, tcp::socket socket, std::shared_ptr<void> slot, std::string remote)
        : server(server), stream(std::move(socket)), slot(std::move(slot)), remote(std::move(remote)) {}
    // Pending operations and queued jobs hold a shared_ptr to the session, so this runs when the
    // last of them ends without starting another. An id of 0 means the session was not tracked or
    // has been handed over by an upgrade.
    ~Session() override {
        if (id) server.Untrack(id);
    }

    void Start() {
        // Not possible in the constructor: weak_from_this needs a shared_ptr that already owns the
        // object. Tracking comes before the first read so that Stop can find the connection.
        id = server.Track(weak_from_this());
        asio::dispatch(stream.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
    }

    void OnStop() override {
        // Stop calls this from its own thread, while busy and the stream belong to the strand, so
        // the check is posted there. A busy session is left to finish; Answer then closes it.
        asio::post(stream.get_executor(), [self = shared_from_this()] {
            if (!self->busy) self->Close();  // waiting for or reading a request: nothing in flight
        });
    }
    // Closes directly instead of posting, because with the I/O threads ended a posted call would
    // not run.
    void Abort() override { Close(); }

private:
    void ReadHeader() {
        // Covers a session tracked after Stop took its snapshot, which gets no OnStop, and one
        // that was busy when OnStop ran.
        if (server.Stopping()) return Close();
        // A parser handles a single message, so each request gets a new one. The buffer is kept,
        // since it may already hold the start of the next request.
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(server.limits.maxHeaderBytes));
        parser->body_limit(server.limits.maxBodyBytes);
        // Set once for the idle wait, the headers and the body together; ReadBody does not renew
        // it, so a slow body cannot extend the time.
        stream.expires_after(server.limits.requestTimeout);
        http::async_read_header(stream, buffer, *parser,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) return Refuse(431, ec);
        if (ec == http::error::body_limit) return Refuse(413, ec);  // a Content-Length past the cap
        if (ec) return Refuse(IsParseError(ec) ? 400 : 0, ec);
        const auto& head = parser->get();
        // Decided from the headers alone, before any body is read for the handler; "identity"
        // means no encoding and passes.
        if (head.count(http::field::content_encoding) && !beast::iequals(head[http::field::content_encoding], "identity"))
            return Refuse(415, ec);
        if (beast::iequals(head[http::field::expect], "100-continue")) {
            // The client may hold its body back until this interim answer arrives, so ReadBody
            // starts after the write. The lambda holds go because async_write refers to the
            // message until it completes.
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, head.version());
            return http::async_write(stream, *go, [self = shared_from_this(), go](beast::error_code wec, size_t) {
                if (wec) return self->Close();
                self->ReadBody();
            });
        }
        ReadBody();
    }

    void ReadBody() {
        http::async_read(stream, buffer, *parser,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRequest(ec); });
    }

    void OnRequest(beast::error_code ec) {
        if (ec == http::error::body_limit) return Refuse(413, ec);
        if (ec) return Refuse(IsParseError(ec) ? 400 : 0, ec);
        // The read deadline must not run on while a handler works; Answer sets a fresh one for the
        // write.
        stream.expires_never();
        // From here until the answer is written, OnStop leaves the connection open.
        busy = true;
        raw = parser->release();
        parser.reset();
        request = HttpRequest{};
        response = HttpResponse{};
        keepAlive = raw.keep_alive();
        const bool readable = Translate(raw, remote, request);
        // Moved after Translate, which reads only the head. raw stays behind without its body, for
        // the upgrade test, the version and the upgrade's accept callback.
        request.body = std::move(raw.body());
        raw.body().clear();
        if (!readable) {
            response.status = 400;
            server.FinishError(request, response);
            return Answer();
        }
        if (beast::websocket::is_upgrade(raw)) {
            // An upgrade request for a path without an upgrade entry falls through and is routed
            // like a plain request.
            auto up = server.upgrades.find(request.path);
            if (up != server.upgrades.end()) return CheckUpgrade(up->second);
        }
        const Endpoint* found = nullptr;
        server.Dispatch(request, response, found);
        // With no endpoint found, Dispatch has already filled in and logged the 404 or 405.
        if (!found) return Answer();
        if (found->deferred) return Defer(found->deferred);
        if (found->inlined) {
            Run(found->handler);
            return Answer();
        }
        // While the job runs, request and response belong to the worker; the strand touches them
        // again once Answer is posted. The handler is passed by address, so its endpoint must stay
        // in place and unchanged meanwhile.
        asio::post(server.workers, [self = shared_from_this(), handler = &found->handler] {
            self->Run(*handler);
            asio::post(self->stream.get_executor(), [self] { self->Answer(); });
        });
    }

    void Run(const Handler& handler) {
        try {
            handler(request, response);
        } catch (...) {
            // Drops whatever the handler had filled in before it threw, so the body is empty and
            // Finish asks the error handler for one.
            response = HttpResponse{};
            response.status = 500;
        }
        Finish();
    }

    // The handler answers when it can (a store's callback): no worker waits for it.
    void Defer(const Deferred& handler) {
        // Held until the first call only: a copy of later kept afterwards keeps no connection.
        struct Pending {
            std::atomic<bool> called{false};
            std::shared_ptr<Session> session;
        };
        // Owns the session while the answer is outstanding. If the handler drops every copy of
        // later without calling it, Pending goes, the session with it, and the connection closes
        // unanswered.
        auto pending = std::make_shared<Pending>();
        pending->session = shared_from_this();
        Later later = [pending](std::function<void(HttpResponse&)> fill) {
            // The atomic exchange lets exactly one caller through, even when several threads call
            // at the same moment.
            if (pending->called.exchange(true)) return;
            auto self = std::move(pending->session);
            // Posted even when later is called on this strand: Defer is still running there, so
            // fill cannot touch response before the handler has returned.
            asio::post(self->stream.get_executor(), [self, fill = std::move(fill)] {
                try {
                    if (fill) fill(self->response);
                } catch (...) {
                    self->response = HttpResponse{};
                    self->response.status = 500;
                }
                self->Finish();
                self->Answer();
            });
        };
        try {
            handler(request, response, later);
        } catch (...) {
            // Does nothing if the handler called later before throwing; the first answer then
            // stands.
            later([](HttpResponse& res) {
                res = HttpResponse{};
                res.status = 500;
            });
        }
    }

    // Completes a handler's answer and logs it.
    void Finish() {
        // A negative status means the handler set none, which counts as success.
        if (response.status < 0) response.status = 200;
        if (response.status >= 400 && response.body.empty()) server.FinishError(request, response);
        // Runs on a worker for pooled handlers and on an I/O thread for inlined and deferred ones,
        // so the callback must cope with concurrent calls.
        if (server.answered) server.answered(request, response);
    }

    void CheckUpgrade(std::pair<UpgradeCheck, UpgradeAccept>& up) {
        asio::post(server.workers, [self = shared_from_this(), &up] {
            std::string accepted;
            bool ok = false;
            try {
                ok = up.first(self->request, self->response, accepted);
            } catch (...) {
                self->response = HttpResponse{};
                self->response.status = 500;
            }
            if (ok) {
                asio::post(self->stream.get_executor(), [self, &up, accepted = std::move(accepted)]() mutable {
                    // The server may have begun to stop while the check ran on the worker; the
                    // connection is then closed instead of handed over.
                    if (self->server.Stopping()) return self->Close();
                    // The session gives up its place in the stop list, so the new owner must call
                    // Track itself to be told of a stop. Clearing id keeps the destructor from
                    // untracking again.
                    self->server.Untrack(self->id);
                    self->id = 0;
                    // Moving the slot along keeps the connection counted against its address until
                    // the new owner drops it.
                    up.second(std::move(self->stream), std::move(self->raw), std::move(accepted), std::move(self->slot));
                });
                return;
            }
            // Finish is not used here because it would turn an unset status into 200, whereas a
            // refused check without a status must answer 400.
            if (self->response.status < 0) self->response.status = 400;
            if (self->response.body.empty()) self->server.FinishError(self->request, self->response);
            if (self->server.answered) self->server.answered(self->request, self->response);
            asio::post(self->stream.get_executor(), [self] { self->Answer(); });
        });
    }

    // Writes the filled-in response.
    void Answer() {
        auto out = std::make_shared<http::response<http::string_body>>();
        out->version(raw.version() ? raw.version() : 11);
        out->result(static_cast<unsigned>(response.status));
        for (const auto& [name, value] : response.headers) out->set(name, value);
        out->body() = std::move(response.body);
        // During a stop this announces the close to the client, and the completion below then
        // closes instead of reading on.
        out->keep_alive(keepAlive && !server.Stopping());
        // Comes after the body is set, because it derives Content-Length from it.
        out->prepare_payload();
        stream.expires_after(server.limits.requestTimeout);
        http::async_write(stream, *out, [self = shared_from_this(), out](beast::error_code ec, size_t) {
            // If Stop came during the write, OnStop saw busy and did nothing; ReadHeader's own
            // check closes the connection then.
            self->busy = false;
            if (ec || !out->keep_alive()) return self->Close();
            self->ReadHeader();
        });
    }

    // Ends a request that could not be read: an answer (status 0: none), then close.
    void Refuse(int status, beast::error_code) {
        if (status == 0) return Close();
        // Keeps OnStop from cutting off the refusal while it is written and during the linger.
        busy = true;
        keepAlive = false;
        raw = {};
        if (parser) raw.version(parser->get().version());
        request = HttpRequest{};
        request.remote_addr = remote;
        // The result is ignored: whatever was parsed is just context for the error handler and the
        // log. It must precede the reset, which destroys the message being read.
        if (parser) Translate(parser->get(), remote, request);
        parser.reset();
        response = HttpResponse{};
        response.status = status;
        server.FinishError(request, response);
        if (server.answered) server.answered(request, response);
        auto out = std::make_shared<http::response<http::string_body>>();
        out->version(11);
        out->result(static_cast<unsigned>(status));
        for (const auto& [name, value] : response.headers) out->set(name, value);
        out->body() = std::move(response.body);
        out->keep_alive(false);
        out->prepare_payload();
        stream.expires_after(server.limits.requestTimeout);
        http::async_write(stream, *out, [self = shared_from_this(), out](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            self->Linger();
        });
    }

    // After a refused request: stop sending and read what the client still sends
    // (so the answer is not lost to a reset), for a short while, then close.
    void Linger() {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // One deadline for the whole linger, not renewed per read: with a requestTimeout of 5000
        // ms it is 2000 ms.
        stream.expires_after(std::min(server.limits.requestTimeout, std::chrono::milliseconds(2000)));
        auto sink = std::make_shared<std::array<char, 16384>>();
        lingered = 0;
        LingerRead(sink);
    }
    void LingerRead(const std::shared_ptr<std::array<char, 16384>>& sink) {
        stream.async_read_some(asio::buffer(*sink), [self = shared_from_this(), sink](beast::error_code ec, size_t n) {
            self->lingered += n;
            // The cap is 1,048,576 bytes. If every read fills the 16,384-byte buffer, 64 reads
            // reach it exactly and the 65th exceeds it and closes.
            if (ec || self->lingered > (1u << 20)) return self->Close();
            self->LingerRead(sink);
        });
    }

    // May run more than once: closing cancels a pending read, whose handler gets an error and
    // calls Close again. Errors are ignored because the peer may already be gone.
    void Close() {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.close();
    }

    HttpServer& server;
    beast::tcp_stream stream;
    // Held for its destructor alone, which gives the place in the per-address count back.
    std::shared_ptr<void> slot;
    std::string remote;
    uint64_t id = 0;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    Raw raw;
    HttpRequest request;
    HttpResponse response;
    bool keepAlive = true;
    // Read and written on the strand, so it needs no lock.
    bool busy = false;
    size_t lingered = 0;
};

// Thread counts below 1 are raised to 1. The acceptor has its own strand, on which Stop also
// closes it.
HttpServer::HttpServer(HttpLimits limits, int workers, int ioThreads)
    : limits(limits), ioThreads(std::max(1, ioThreads)), workers(static_cast<size_t>(std::max(1, workers))),
      acceptor(asio::make_strand(io)) {}

HttpServer::~HttpServer() {
    // Destroying io releases handlers still queued there, and with them sessions whose destructors
    // call Untrack; the flag keeps Untrack from stopping an io_context that is being destroyed.
    finished = true;
    workers.join();
}

namespace {
// Starts at 1 to skip the leading slash. "/a/b" gives {"a", "b"}, "/a/" gives {"a", ""} and "/"
// gives {""}, so a trailing slash makes a different shape.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 1;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}
}  // namespace

void HttpServer::Route(const std::string& method, const std::string& path, Handler handler, bool inlined) {
    Add(method, path, Endpoint{std::move(handler), inlined, nullptr});
}

void HttpServer::RouteDeferred(const std::string& method, const std::string& path, Deferred handler) {
    Add(method, path, Endpoint{nullptr, false, std::move(handler)});
}

void HttpServer::Add(const std::string& method, const std::string& path, Endpoint endpoint) {
    if (path.find('{') == std::string::npos) {
        routes[path].byMethod[method] = std::move(endpoint);
        return;
    }
    std::vector<std::string> shape = SplitPath(path);
    // Shapes are compared with their placeholder names, so "/a/{x}" and "/a/{y}" become separate
    // entries. Find stops at the first that fits, so use the same names for all methods of one
    // path.
    for (auto& [known, entry] : patterns)
        if (known == shape) {
            entry.byMethod[method] = std::move(endpoint);
            return;
        }
    patterns.emplace_back(std::move(shape), RouteEntry{});
    patterns.back().second.byMethod[method] = std::move(endpoint);
}

HttpServer::RouteEntry* HttpServer::Find(HttpRequest& req) {
    auto exact = routes.find(req.path);
    if (exact != routes.end()) return &exact->second;
    // SplitPath skips the first character unseen, so a path that does not begin with a slash must
    // not reach it.
    if (patterns.empty() || req.path.empty() || req.path[0] != '/') return nullptr;
    const std::vector<std::string> parts = SplitPath(req.path);
    for (auto& [shape, entry] : patterns) {
        if (shape.size() != parts.size()) continue;
        // For the shape "/a/{id}/b" and the path "/a/7/b" this ends as {"/a/7/b", "7"}. It is
        // copied to the request only on a full fit, so a failed candidate leaves no trace.
        std::vector<std::string> matches{req.path};
        bool fits = true;
        for (size_t i = 0; i < shape.size() && fits; ++i) {
            if (!shape[i].empty() && shape[i].front() == '{') {
                fits = !parts[i].empty();
                matches.push_back(parts[i]);
            } else {
                fits = shape[i] == parts[i];
            }
        }
        if (fits) {
            req.matches = std::move(matches);
            return &entry;
        }
    }
    return nullptr;
}

void HttpServer::Fallback(Handler handler) { fallbackEntry = Endpoint{std::move(handler), false, nullptr}; }

void HttpServer::Upgrade(const std::string& path, UpgradeCheck check, UpgradeAccept accept) {
    upgrades[path] = {std::move(check), std::move(accept)};
}

// Either points found at an endpoint and leaves res alone, or leaves found null with res complete
// and logged.
void HttpServer::Dispatch(HttpRequest& req, HttpResponse& res, const Endpoint*& found) {
    found = nullptr;
    RouteEntry* route = Find(req);
    if (route) {
        auto method = route->byMethod.find(req.method);
        if (method != route->byMethod.end()) {
            found = &method->second;
            return;
        }
        std::string allow;
        // The map is sorted, so handlers for POST and GET give "GET, POST".
        for (const auto& [name, entry] : route->byMethod) allow += (allow.empty() ? "" : ", ") + name;
        res.status = 405;
        res.set_header("Allow", allow);
    } else if (fallbackEntry.handler && req.method == "GET") {
        found = &fallbackEntry;  // reads files: on a worker
        return;
    } else {
        res.status = 404;
    }
    FinishError(req, res);
    if (answered) answered(req, res);
}

void HttpServer::FinishError(const HttpRequest& req, HttpResponse& res) const {
    if (res.body.empty() && errorHandler) errorHandler(req, res);
}

std::shared_ptr<void> HttpServer::TakeSlot(const std::string& address) {
    std::lock_guard lock(trackMutex);
    int& count = perAddress[address];
    if (count >= limits.maxConnectionsPerAddress) {
        // operator[] has just created the entry; with a cap of 0 it would otherwise stay behind
        // for each address refused.
        if (count == 0) perAddress.erase(address);
        return nullptr;
    }
    ++count;
    // The pointer is merely a non-null token; the deleter frees nothing and lowers the count. It
    // locks trackMutex, so a slot must not be dropped while that is held, and the server must
    // outlive its slots.
    return std::shared_ptr<void>(this, [this, address](void*) {
        std::lock_guard lock(trackMutex);
        auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    });
}

uint64_t HttpServer::Track(std::weak_ptr<HttpStoppable> item) {
    std::lock_guard lock(trackMutex);
    const uint64_t id = nextId++;
    tracked.emplace(id, std::move(item));
    return id;
}

void HttpServer::Untrack(uint64_t id) {
    bool last = false;
    {
        std::lock_guard lock(trackMutex);
        // An unknown id is ignored, so a repeated call cannot trigger the stop below.
        if (!tracked.erase(id)) return;
        last = tracked.empty();
    }
    // The last connection to go during a stop ends the I/O loop, and so Run, without waiting for
    // the drain deadline.
    if (last && stopping && !finished) io.stop();
}

int HttpServer::Listen(const std::string& address, int port) {
    beast::error_code ec;
    // Takes a numeric IPv4 or IPv6 address; a host name fails and gives -1.
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return -1;
    tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return -1;
    return acceptor.local_endpoint().port();
}

void HttpServer::Accept() {
    // Each socket gets its own strand, so the handlers of one connection do not overlap even with
    // several I/O threads.
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors or the like: wait a little instead of spinning.
            auto wait = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(50));
            wait->async_wait([this, wait](beast::error_code) { Accept(); });
            return;
        }
        beast::error_code aec;
        auto peer = socket.remote_endpoint(aec);
        const std::string remote = aec ? "" : peer.address().to_string();
        if (auto slot = TakeSlot(remote)) {
            socket.set_option(tcp::no_delay(true), aec);
            std::make_shared<Session>(*this, std::move(socket), std::move(slot), remote)->Start();
        } else {
            socket.close(aec);  // this address has its share of connections
        }
        Accept();
    });
}

void HttpServer::Run() {
    Accept();
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread serves too: with ioThreads at 4, three threads are
    // added.
    for (int i = 1; i < ioThreads; ++i) threads.emplace_back([this] { io.run(); });
    io.run();
    for (auto& t : threads) t.join();
    // Past the drain deadline: what is still open is closed (no I/O thread runs now).
    std::vector<std::shared_ptr<HttpStoppable>> left;
    {
        std::lock_guard lock(trackMutex);
        for (auto& [id, weak] : tracked)
            if (auto item = weak.lock()) left.push_back(std::move(item));
    }
    for (auto& item : left) item->Abort();
    workers.join();  // handlers still running finish before the store goes
}

void HttpServer::Stop() {
    // Later calls return at once, so there is a single drain timer.
    if (stopping.exchange(true)) return;
    // Armed before the acceptor closes: a handler busy on a worker leaves the I/O
    // threads nothing to wait on, and without the timer they would end at once.
    drainTimer = std::make_unique<asio::steady_timer>(io, limits.drainTimeout);
    drainTimer->async_wait([this](beast::error_code ec) {
        if (!ec) io.stop();
    });
    asio::post(acceptor.get_executor(), [this] {
        beast::error_code ignored;
        acceptor.close(ignored);
    });
    std::vector<std::shared_ptr<HttpStoppable>> live;
    {
        std::lock_guard lock(trackMutex);
        for (auto& [id, weak] : tracked)
            if (auto item = weak.lock()) live.push_back(std::move(item));
        // With nothing tracked, no Untrack call will come to end the loop, so it is stopped here.
        if (tracked.empty()) {
            io.stop();
            return;
        }
    }
    // Called with the mutex released, since an item may end up in Untrack, which locks it.
    for (auto& item : live) item->OnStop();
}
