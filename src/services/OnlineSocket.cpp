/*
 * Splits a player's connection between the calling thread and one I/O thread. Login obtains the
 * ticket that Open needs; Open connects and shakes hands on the calling thread, then starts the
 * I/O thread. Outgoing text passes through a queue handled on that thread, while parsed messages
 * come back through inbox under mutex, with arrived waking Receive. A failed read or write marks
 * the connection closed, and Receive still hands out what was left in inbox.
 */
#include "OnlineSocket.h"

#include <httplib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/MainThread.h"

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

// The socket and its I/O thread: reads forever into the owner's inbox, writes
// from a queue, one at a time. Its handlers hold it by pointer: it stops and joins
// its thread before it goes.
class OnlineSocket::Connection {
public:
    explicit Connection(OnlineSocket& owner) : owner(owner), ws(io) {}
    ~Connection() { Stop(); }

    bool Open(const std::string& host, const std::string& port, const std::string& ticket, std::string& why) {
        try {
            tcp::resolver resolver(io);
            auto& layer = beast::get_lowest_layer(ws);
            layer.expires_after(std::chrono::seconds(10));
            layer.connect(resolver.resolve(host, port));
            // Must be set before the handshake, because the decorator adds the header to the
            // upgrade request.
            ws.set_option(beast::websocket::stream_base::decorator([ticket](beast::websocket::request_type& req) {
                req.set(beast::http::field::authorization, "Bearer " + ticket);
            }));
            ws.handshake(host + ":" + port, "/v1/socket");
            // The websocket layer has its own timeouts, set next; the deadline from connecting
            // would otherwise still apply to later reads.
            layer.expires_never();
            ws.set_option(beast::websocket::stream_base::timeout::suggested(beast::role_type::client));
            ws.text(true);
        } catch (const std::exception& e) {
            why = std::string("cannot open the table socket: ") + e.what();
            return false;
        }
        // Set before the I/O thread starts, so a Closed() running there can't be overwritten by a
        // late true.
        open = true;
        // Started before run(), which returns as soon as the context has no work; the pending read
        // keeps the thread alive.
        Read();
        thread = std::thread([self = this] { self->io.run(); });
        return true;
    }

    void Send(std::string text) {
        // Posting keeps the queue on the I/O thread, so it needs no lock. Size 1 means no write is
        // in flight; a second message makes it 2 and waits for Write's handler to reach it.
        net::post(io, [self = this, text = std::move(text)]() mutable {
            self->queue.push_back(std::move(text));
            if (self->queue.size() == 1) self->Write();
        });
    }

    // Waits for the I/O thread, which ends once the closing makes the pending read fail and no
    // handlers remain.
    void Close() {
        net::post(io, [self = this] {
            self->ws.async_close(beast::websocket::close_code::normal, [self](beast::error_code) {});
        });
        Join();
    }

    void Drop() {
        // The shutdown fails the pending read, which leads to Closed() and lets run() finish.
        net::post(io, [self = this] {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(self->ws).close();
        });
        Join();
    }

    // Unlike Close, abandons pending handlers, so queued messages may go unsent. A thread can't
    // join itself, hence the id check.
    void Stop() {
        io.stop();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }

    bool IsOpen() const { return open; }

private:
    void Join() {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }

    void Read() {
        ws.async_read(buffer, [self = this](beast::error_code ec, size_t) {
            if (ec) return self->Closed();
            // With exceptions off, malformed text yields a discarded value, which is not an object
            // and is skipped like an array or a number.
            json message = json::parse(beast::buffers_to_string(self->buffer.data()), nullptr, false);
            // async_read appends to the buffer, so without this the next message would be parsed
            // together with the old bytes.
            self->buffer.consume(self->buffer.size());
            if (message.is_object()) {
                std::lock_guard lock(self->owner.mutex);
                self->owner.inbox.push_back(std::move(message));
            }
            self->owner.arrived.notify_all();
            self->Read();
        });
    }

    void Write() {
        // The buffer only points into the front string, so it stays queued until the write
        // completes. After an error it stays for good, which keeps later sends from starting
        // another write.
        ws.async_write(net::buffer(queue.front()), [self = this](beast::error_code ec, size_t) {
            if (ec) return self->Closed();
            self->queue.pop_front();
            if (!self->queue.empty()) self->Write();
        });
    }

    void Closed() {
        {
            // The lock matters although open is atomic: Receive checks its condition under the
            // same mutex, so the change can't slip between that check and the wait and lose the
            // wake-up.
            std::lock_guard lock(owner.mutex);
            open = false;
        }
        owner.arrived.notify_all();
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    OnlineSocket& owner;
    net::io_context io;
    beast::websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::deque<std::string> queue;
    std::atomic<bool> open{false};
    std::thread thread;
};

OnlineSocket::OnlineSocket(const std::string& baseUrl) {
    std::string rest = baseUrl.rfind("http://", 0) == 0 ? baseUrl.substr(7) : baseUrl;
    if (auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
    const auto colon = rest.rfind(':');
    host = colon == std::string::npos ? rest : rest.substr(0, colon);
    port = colon == std::string::npos ? "80" : rest.substr(colon + 1);
}

OnlineSocket::~OnlineSocket() {
    if (opener.joinable()) opener.join();
    // Members are destroyed in reverse order, so inbox, arrived and mutex go before connection;
    // its thread must have ended by then.
    if (connection) connection->Stop();
}

void OnlineSocket::OpenAsync(const std::string& customId, std::function<void(bool, std::string)> done) {
    // Assigning to a thread that is still joinable would terminate the program.
    if (opener.joinable()) opener.join();
    opener = std::thread([this, customId, done = std::move(done)] {
        std::string why;
        // A ticket from an earlier login skips Login; a failed Login skips Open and leaves its
        // reason in why.
        const bool ok = (!ticket.empty() || Login(customId, why)) && Open(why);
        MainThread::Post([done, ok, why] { done(ok, why); });
    });
}

bool OnlineSocket::Login(const std::string& customId, std::string& why) {
    httplib::Client http(host, std::stoi(port));
    http.set_connection_timeout(10);
    http.set_read_timeout(10);
    const json body = {{"customId", customId}, {"createAccount", true}};
    auto answer = http.Post("/v1/login", body.dump(), "application/json");
    if (!answer) {
        why = "cannot reach the server at " + host + ":" + port;
        return false;
    }
    json parsed = json::parse(answer->body, nullptr, false);
    // The object check comes first because value() throws on other types; a missing key yields
    // null and is refused as a non-string. A refused login leaves the earlier ticket and playerId
    // untouched.
    if (answer->status != 200 || !parsed.is_object() || !parsed.value("sessionTicket", json()).is_string() ||
        !parsed.value("playerId", json()).is_string()) {
        why = "login refused (" + std::to_string(answer->status) + "): " + answer->body.substr(0, 200);
        return false;
    }
    ticket = parsed["sessionTicket"].get<std::string>();
    playerId = parsed["playerId"].get<std::string>();
    return true;
}

bool OnlineSocket::Open(std::string& why) {
    if (ticket.empty()) {
        why = "not logged in";
        return false;
    }
    // Ends the old I/O thread before a new one can feed inbox. Messages already there are kept and
    // come out first.
    connection.reset();
    connection = std::make_unique<Connection>(*this);
    return connection->Open(host, port, ticket, why);
}

bool OnlineSocket::Send(const json& message) {
    if (!IsOpen()) return false;
    // Invalid UTF-8 is replaced, where dump would by default throw. True means queued, not
    // delivered.
    connection->Send(message.dump(-1, ' ', false, json::error_handler_t::replace));
    return true;
}

std::optional<json> OnlineSocket::Receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, timeout, [this] { return !inbox.empty() || !(connection && connection->IsOpen()); });
    if (inbox.empty()) return std::nullopt;
    json message = std::move(inbox.front());
    inbox.pop_front();
    return message;
}

bool OnlineSocket::IsOpen() const { return connection && connection->IsOpen(); }

void OnlineSocket::Close() {
    if (connection) connection->Close();
}

void OnlineSocket::Drop() {
    if (connection) connection->Drop();
}
