#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

// One player's WebSocket to callbreak-server's online tables (GET /v1/socket): it
// logs in over HTTP (POST /v1/login) and opens the socket with the session ticket
// in the Authorization header; the ticket stays inside. Messages are JSON objects
// in text frames; what arrives waits in order for Receive. Boost.Beast on its own
// I/O thread; every call may come from any one thread. The page has its own
// implementation (src/services/web: the browser's WebSocket through emscripten),
// which only opens with OpenAsync and never waits in Receive.
class OnlineSocket {
public:
    // baseUrl: "http://HOST:PORT".
    explicit OnlineSocket(const std::string& baseUrl);
    ~OnlineSocket();
    OnlineSocket(const OnlineSocket&) = delete;
    OnlineSocket& operator=(const OnlineSocket&) = delete;

    // Logs in as customId (making the account when new); false with why.
    bool Login(const std::string& customId, std::string& why);
    // Opens the socket (again, after a drop) with the login's ticket; false with why.
    bool Open(std::string& why);
    // Logs in as customId (unless logged in) and opens the socket without blocking
    // the caller; done(ok, why) runs on the main thread (MainThread). No other call
    // until it has.
    void OpenAsync(const std::string& customId, std::function<void(bool ok, std::string why)> done);
    // Queues a message; false when the socket is not open.
    bool Send(const nlohmann::json& message);
    // The next message, waiting up to timeout; nullopt on timeout, or at once when
    // the socket has closed and nothing is left.
    std::optional<nlohmann::json> Receive(std::chrono::milliseconds timeout);
    bool IsOpen() const;
    // Closes the socket (a clean close frame); Open may follow.
    void Close();
    // Drops the connection without a close frame, as a lost network would.
    void Drop();

    const std::string& PlayerId() const { return playerId; }

private:
    class Connection;

    std::string host;
    std::string port;
    std::string ticket;
    std::string playerId;
    std::unique_ptr<Connection> connection;
    std::thread opener;

    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::deque<nlohmann::json> inbox;
};
