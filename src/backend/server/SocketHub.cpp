/*
 * Serves the WebSockets at /v1/socket and routes messages between them and the handlers. An
 * upgrade with an Authorization header is checked before it is accepted; one without it must send
 * a hello with a ticket first. Once its player is known a socket joins the hub's two maps, its
 * messages go by type to handlers on the worker pool, and answers come back through Send, which
 * posts to the socket's strand. The mutex guards the maps only: Mount and the handler
 * registrations take no lock, so they belong before the server runs.
 */
#include "SocketHub.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <deque>
#include <vector>

#include "HttpServer.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;

namespace {
// Bytes that are not valid UTF-8 are replaced, as dump would otherwise throw and a text frame must
// be UTF-8. The shared string lets many sockets send one copy.
std::shared_ptr<const std::string> Text(const json& message) {
    return std::make_shared<const std::string>(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

json ErrorMessage(const std::string& code, const std::string& message) {
    return {{"type", "error"}, {"error", code}, {"message", message}};
}
}  // namespace

// One open WebSocket: reads messages one at a time, writes its queue in order,
// pings on a timer. Everything but the handlers runs on its connection's strand.
class SocketHub::Socket : public HttpStoppable, public std::enable_shared_from_this<SocketHub::Socket> {
public:
    // Needs the hub mounted, since the worker strand comes from its server. The timers use the
    // stream's executor, so their callbacks run in turn with reads and writes. An empty playerId
    // marks a socket still waiting for its hello.
    Socket(SocketHub& hub, beast::tcp_stream stream, std::shared_ptr<void> slot, std::string playerId)
        : hub(hub), ws(std::move(stream)), slot(std::move(slot)), playerId(std::move(playerId)),
          work(asio::make_strand(hub.server->Workers())), pingTimer(ws.get_executor()), helloTimer(ws.get_executor()),
          idleTimer(ws.get_executor()) {}
    ~Socket() override {
        // trackId is still 0 when Start never ran, and then there is nothing to untrack.
        if (trackId) hub.server->Untrack(trackId);
    }

    // Apart from the constructor because weak_from_this and shared_from_this work only once a
    // shared_ptr owns the object.
    void Start(HttpServer::Raw upgrade) {
        request = std::move(upgrade);
        trackId = hub.server->Track(weak_from_this());
        beast::get_lowest_layer(ws).expires_never();  // the WebSocket's own timeouts from here on
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = std::chrono::seconds(10);
        // Beast's idle timeout counts from the last ping it sends itself; ours pings on
        // a fixed period and counts silence from the last frame heard, pongs included.
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws.set_option(timeouts);
        // Captures plain this: the callback is stored inside ws, a member, so a shared_ptr here
        // would keep the socket alive for good.
        ws.control_callback([this](websocket::frame_type, beast::string_view) { Heard(); });
        ws.read_message_max(hub.settings.maxMessageBytes);
        ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->OnAccept(ec); });
    }

    void OnStop() override {
        // The Close goes behind the messages already queued, so those are written first.
        asio::post(ws.get_executor(), [self = shared_from_this()] { self->Enqueue(Out{Out::Close, nullptr}); });
    }

    void Abort() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).close();
    }

    void Send(std::shared_ptr<const std::string> text) {
        asio::post(ws.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
            self->Enqueue(Out{Out::Message, std::move(text)});
        });
    }

    // Several messages queued at once, so that they go out together.
    void SendAll(std::shared_ptr<const std::vector<std::shared_ptr<const std::string>>> texts) {
        asio::post(ws.get_executor(), [self = shared_from_this(), texts = std::move(texts)] {
            // Only the last message starts the writing. With three texts WriteNext first runs when
            // all three are queued, sees more than one and corks; started at the first, it would
            // send that one alone.
            for (size_t i = 0; i < texts->size(); ++i)
                self->Enqueue(Out{Out::Message, (*texts)[i]}, i + 1 == texts->size());
        });
    }

    const std::string& Player() const { return playerId; }
    uint64_t Id() const { return id; }

private:
    // text is set for Message only; Ping and Close carry a null pointer.
    struct Out {
        enum Kind { Message, Ping, Close } kind;
        std::shared_ptr<const std::string> text;
    };

    void OnAccept(beast::error_code ec) {
        if (ec) return Finish();
        // The id must be set before Join, which files the socket under it, and open before the
        // first Enqueue, which drops everything while it is false.
        id = hub.nextId++;
        open = true;
        if (!playerId.empty()) {
            hub.Join(shared_from_this());
        } else {
            helloTimer.expires_after(std::chrono::seconds(hub.settings.helloSeconds));
            helloTimer.async_wait([self = shared_from_this()](beast::error_code wec) {
                // The player is tested as well as the error: a timer that has already expired can
                // still run its callback without an error after cancel.
                if (!wec && self->playerId.empty()) self->Enqueue(Out{Out::Close, nullptr});
            });
        }
        // Must come before WatchSilence: lastHeard starts at the clock's zero, and the idle timer
        // would be due from that.
        Heard();
        SchedulePing();
        WatchSilence();
        Read();
    }

    void Heard() { lastHeard = std::chrono::steady_clock::now(); }

    // Closes the socket once nothing was heard from it for the idle time.
    void WatchSilence() {
        // The timer is not moved for each frame; it checks when it fires. With 60 idle seconds and
        // a frame heard at second 45, it fires at 60, finds 15 seconds of silence and waits again
        // until 105.
        idleTimer.expires_at(lastHeard + std::chrono::seconds(hub.settings.idleSeconds));
        idleTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->open) return;
            if (std::chrono::steady_clock::now() - self->lastHeard >= std::chrono::seconds(self->hub.settings.idleSeconds))
                return self->Finish();
            self->WatchSilence();
        });
    }

    void SchedulePing() {
        pingTimer.expires_after(std::chrono::seconds(hub.settings.pingSeconds));
        pingTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->open) return;
            self->Enqueue(Out{Out::Ping, nullptr});
            self->SchedulePing();
        });
    }

    // One read is pending at a time, and the next starts only after the message before it was
    // answered or dispatched, so a socket's messages keep their order.
    void Read() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (ec) return Finish();
        Heard();
        // A binary frame ends the socket, while text that is not a proper message only gets an
        // error answer and reading goes on.
        if (!ws.got_text()) {
            closeCode = websocket::close_code::unknown_data;
            return Enqueue(Out{Out::Close, nullptr});
        }
        json body = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
        // Emptied before the next read, which would otherwise append its message to this one.
        buffer.consume(buffer.size());
        if (body.is_discarded() || !body.is_object() || !body.contains("type") || !body["type"].is_string()) {
            Enqueue(Out{Out::Message, Text(ErrorMessage("InvalidMessage",
                                                        "A message is a JSON object with a string \"type\""))});
            return Read();
        }
        const std::string type = body["type"];
        if (type == "hello") return Hello(body);
        // Until the player is known only hello is accepted; even a "ping" message closes the
        // socket.
        if (playerId.empty()) {
            closeCode = websocket::close_code::policy_error;
            return Enqueue(Out{Out::Close, nullptr});
        }
        if (type == "ping") {
            Enqueue(Out{Out::Message, Text({{"type", "pong"}})});
        } else {
            hub.Dispatch(shared_from_this(), std::move(body));
        }
        Read();
    }

    // Checks the ticket of a socket opened without one (on a worker), then answers.
    void Hello(const json& body) {
        // A repeated hello just gets the same identity back; a ticket in it is not looked at.
        if (!playerId.empty()) {
            Enqueue(Out{Out::Message, Text({{"type", "hello"}, {"playerId", playerId}, {"socketId", id}})});
            return Read();
        }
        const std::string ticket = body.contains("ticket") && body["ticket"].is_string() ? body["ticket"] : "";
        // The check runs off the strand so that a slow one does not block the connection's thread.
        // No read is pending meanwhile, so no second message can be handled before the player is
        // decided.
        asio::post(work, [self = shared_from_this(), ticket] {
            HttpResponse res;
            std::optional<std::string> player = self->hub.checks.ticket(ticket, res);
            // Back to the strand, where playerId, the timers and the queue are used.
            asio::post(self->ws.get_executor(), [self, player, res] {
                if (!player) {
                    // The refusal's own error code is passed on when the check's response body has
                    // one; otherwise "InvalidTicket" is used.
                    json answer = json::parse(res.body, nullptr, false);
                    const std::string code = answer.is_object() && answer["error"].is_string() ? answer["error"] : "InvalidTicket";
                    self->Enqueue(Out{Out::Message, Text(ErrorMessage(code, "The session ticket is not valid; log in again"))});
                    self->closeCode = websocket::close_code::policy_error;
                    // Queued after the error message, so the client is told the reason before the
                    // close frame.
                    return self->Enqueue(Out{Out::Close, nullptr});
                }
                self->playerId = *player;
                self->helloTimer.cancel();
                self->hub.Join(self);
                // Goes out ahead of anything sent to the player because of the Join: such sends
                // are posted to this strand and wait for this callback to return.
                self->Enqueue(Out{Out::Message, Text({{"type", "hello"}, {"playerId", self->playerId}, {"socketId", self->id}})});
                self->Read();
            });
        });
    }

    // Queues a frame; write false: more follow at once, the writing starts with the last.
    void Enqueue(Out out, bool write = true) {
        // Nothing is queued before the handshake is done or after a Close, which is therefore the
        // last frame.
        if (!open || closing) return;
        if (out.kind == Out::Close) closing = true;
        if (queue.size() >= hub.settings.maxQueuedMessages && out.kind != Out::Close) {
            closing = true;  // the client does not read: let it go
            queue.clear();
            out = Out{Out::Close, nullptr};
            closeCode = websocket::close_code::policy_error;
        }
        // A Close starts the writing even when more was announced, since nothing can follow it.
        const bool start = write || out.kind == Out::Close;
        queue.push_back(std::move(out));
        // One frame is written at a time; when a write is under way, its completion goes on with
        // the queue.
        if (start && !writing) WriteNext();
    }

    // While several frames wait, the kernel holds what is written (TCP_CORK) and sends
    // it in full segments once the queue is empty: one segment, one wake-up at the
    // client, for what a table says at once instead of one per frame.
    void Cork(bool on) {
        // The last state is remembered, so a run of messages costs two system calls instead of one
        // per frame.
        if (corked == on) return;
        corked = on;
        const int value = on ? 1 : 0;
        ::setsockopt(beast::get_lowest_layer(ws).socket().native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    }

    void WriteNext() {
        // Uncorking here sends what the kernel still holds. For three messages: cork at the first,
        // no change at the second and third, uncork once the queue is empty.
        if (queue.empty()) return Cork(false);
        writing = true;
        Out& out = queue.front();
        // A ping or close frame is not held back, so the cork comes off before it.
        if (out.kind != Out::Message) Cork(false);
        else if (queue.size() > 1) Cork(true);  // held until the queue is empty
        // Holds self so that the socket outlives the write in progress.
        auto done = [self = shared_from_this()](beast::error_code ec, size_t = 0) {
            self->writing = false;
            if (ec) return self->Finish();
            // Finished meanwhile (an idle or hello timer, a read error): the queue is gone.
            if (self->finished || self->queue.empty()) return;
            const bool closed = self->queue.front().kind == Out::Close;
            self->queue.pop_front();
            if (closed) return self->Finish();
            self->WriteNext();
        };
        switch (out.kind) {
        case Out::Message: ws.text(true); ws.async_write(asio::buffer(*out.text), done); break;
        case Out::Ping: ws.async_ping({}, [done](beast::error_code ec) { done(ec); }); break;
        case Out::Close:
            // Without a code of its own, as when the server stops or no hello came in time, the
            // close says going_away.
            ws.async_close(closeCode ? websocket::close_reason(closeCode) : websocket::close_reason(websocket::close_code::going_away),
                           [done](beast::error_code ec) { done(ec); });
            break;
        }
    }

    // The socket is done: out of the hub, timers off, the stream closed.
    void Finish() {
        // Reads, writes and timers can each end the socket, and several may do so; only the first
        // call acts.
        if (finished) return;
        finished = true;
        open = false;
        // Cancelled timers run their callbacks with an error, which lets go of the references that
        // keep this object alive.
        pingTimer.cancel();
        helloTimer.cancel();
        idleTimer.cancel();
        queue.clear();
        // Before the close handler is posted, so a handler that asks the hub for the player's
        // sockets no longer finds this one.
        hub.Leave(*this);
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).close();
        // Posted to the same strand as the message handlers, so the close is reported after the
        // messages already dispatched. A socket whose player never became known is not reported.
        if (!playerId.empty() && hub.closeHandler)
            asio::post(work, [self = shared_from_this()] { self->hub.closeHandler(self->playerId, self->id); });
    }

    friend class SocketHub;
    SocketHub& hub;
    websocket::stream<beast::tcp_stream> ws;
    // Not read here: it is only held, and let go when the Socket is destroyed.
    std::shared_ptr<void> slot;
    std::string playerId;
    // Handlers of one socket run one after another in order, while those of different sockets may
    // run in parallel on the pool.
    asio::strand<asio::thread_pool::executor_type> work;
    asio::steady_timer pingTimer, helloTimer, idleTimer;
    std::chrono::steady_clock::time_point lastHeard;
    HttpServer::Raw request;
    beast::flat_buffer buffer;
    std::deque<Out> queue;
    uint64_t trackId = 0, id = 0;
    // Zero means no particular reason was set; WriteNext tests for that.
    websocket::close_code closeCode{};
    // closing: a Close is queued and nothing more is taken. finished: the socket has been torn
    // down.
    bool open = false, closing = false, writing = false, finished = false, corked = false;
};

SocketHub::SocketHub(SocketSettings settings) : settings(settings) {}
SocketHub::~SocketHub() = default;

void SocketHub::Mount(HttpServer& on, Checks with) {
    server = &on;
    checks = std::move(with);
    // Answers a plain GET that did not ask for an upgrade.
    on.Route("GET", "/v1/socket", [](const HttpRequest&, HttpResponse& res) {
        res.status = 426;
        res.set_header("Upgrade", "websocket");
        res.set_content(R"({"error":"UpgradeRequired","message":"/v1/socket is a WebSocket"})", "application/json");
    });
    on.Upgrade(
        "/v1/socket",
        [this](const HttpRequest& req, HttpResponse& res, std::string& accepted) {
            if (req.method != "GET") {
                res.status = 405;
                res.set_header("Allow", "GET");
                return false;
            }
            if (!req.has_header("Authorization")) return true;  // the ticket comes in the hello message
            // On a refusal the check has the response to fill in, as the 405 above does, and false
            // turns the upgrade down.
            auto player = checks.request(req, res);
            if (!player) return false;
            accepted = *player;
            return true;
        },
        [this](beast::tcp_stream stream, HttpServer::Raw request, std::string accepted, std::shared_ptr<void> slot) {
            std::make_shared<Socket>(*this, std::move(stream), std::move(slot), std::move(accepted))
                ->Start(std::move(request));
        });
}

// Registering a type again replaces its handler. Dispatch keeps a reference to the stored one, so
// it must not be changed while messages are running.
void SocketHub::OnMessage(const std::string& type, MessageHandler handler) { handlers[type] = std::move(handler); }
void SocketHub::OnOpen(CloseHandler handler) { openHandler = std::move(handler); }
void SocketHub::OnClose(CloseHandler handler) { closeHandler = std::move(handler); }

void SocketHub::Join(const std::shared_ptr<Socket>& socket) {
    {
        std::lock_guard lock(mutex);
        byPlayer[socket->Player()].insert(socket->Id());
        // Held weakly: the hub finds sockets but does not keep them alive.
        byId[socket->Id()] = socket;
    }
    // Callers start the next read only after Join, so the open handler is on the strand before the
    // socket's first dispatched message.
    if (openHandler) asio::post(socket->work, [this, socket] { openHandler(socket->Player(), socket->Id()); });
}

void SocketHub::Leave(const Socket& socket) {
    std::lock_guard lock(mutex);
    // A socket that never joined is not in the map, and there is nothing more to undo.
    if (!byId.erase(socket.Id())) return;
    auto it = byPlayer.find(socket.Player());
    if (it == byPlayer.end()) return;
    it->second.erase(socket.Id());
    // Empty sets are removed, or the map would keep an entry for every player who ever connected.
    if (it->second.empty()) byPlayer.erase(it);
}

void SocketHub::Dispatch(const std::shared_ptr<Socket>& socket, json body) {
    auto handler = handlers.find(body["type"].get<std::string>());
    if (handler == handlers.end()) {
        // Enqueued directly, without a post, because OnRead calls this on the socket's own strand.
        socket->Enqueue(Socket::Out{Socket::Out::Message,
                                    Text(ErrorMessage("UnknownType", "No such message type: " + body["type"].get<std::string>()))});
        return;
    }
    asio::post(socket->work, [socket, &fn = handler->second, message = SocketMessage{socket->Player(), socket->Id(), std::move(body)}] {
        fn(message);
    });
}

std::vector<std::shared_ptr<SocketHub::Socket>> SocketHub::LiveSocketsOf(const std::string& playerId) {
    std::vector<std::shared_ptr<Socket>> live;
    std::lock_guard lock(mutex);
    auto it = byPlayer.find(playerId);
    if (it == byPlayer.end()) return live;
    for (uint64_t id : it->second) {
        auto socket = byId.find(id);
        if (socket == byId.end()) continue;
        // Strong references are taken under the lock, so callers can send after it is released; a
        // socket already being destroyed gives null and is skipped.
        if (auto open = socket->second.lock()) live.push_back(std::move(open));
    }
    return live;
}

// Serialises once for all the player's sockets. The result counts the sockets the message was
// handed to, not deliveries; 0 means none was connected.
size_t SocketHub::SendToPlayer(const std::string& playerId, const json& message) {
    const std::vector<std::shared_ptr<Socket>> targets = LiveSocketsOf(playerId);
    if (targets.empty()) return 0;
    auto text = Text(message);
    for (auto& socket : targets) socket->Send(text);
    return targets.size();
}

size_t SocketHub::SendAllToPlayer(const std::string& playerId, const std::vector<json>& messages) {
    if (messages.empty()) return 0;
    const std::vector<std::shared_ptr<Socket>> targets = LiveSocketsOf(playerId);
    if (targets.empty()) return 0;
    auto texts = std::make_shared<std::vector<std::shared_ptr<const std::string>>>();
    texts->reserve(messages.size());
    for (const json& message : messages) texts->push_back(Text(message));
    // The list is shared and not changed from here on, as each socket reads it later on its own
    // strand.
    for (auto& socket : targets) socket->SendAll(texts);
    return targets.size();
}

bool SocketHub::SendToSocket(uint64_t socketId, const json& message) {
    std::shared_ptr<Socket> socket;
    {
        std::lock_guard lock(mutex);
        auto it = byId.find(socketId);
        if (it != byId.end()) socket = it->second.lock();
    }
    if (!socket) return false;
    socket->Send(Text(message));
    // True means the message was posted to a live socket, not that it arrived.
    return true;
}

size_t SocketHub::SocketsOf(const std::string& playerId) const {
    std::lock_guard lock(mutex);
    auto it = byPlayer.find(playerId);
    return it == byPlayer.end() ? 0 : it->second.size();
}

size_t SocketHub::OpenSockets() const {
    std::lock_guard lock(mutex);
    // Counts joined sockets only; one still waiting for its hello is not included.
    return byId.size();
}
