#pragma once
// WebSockets at GET /v1/socket and the routing of messages to players.
//
// A socket belongs to one player. It is opened with the API's
// "Authorization: Bearer <sessionTicket>" header (checked before the upgrade;
// a bad ticket answers 401 like any call), or, from a browser that cannot set
// headers, without it: then its first message must be
// {"type": "hello", "ticket": "<sessionTicket>"} within socketHelloSeconds,
// else the socket is closed (1008). Every message is one JSON object in a text
// frame with a string "type". The hub answers two types itself:
//   {"type": "hello"}  ->  {"type": "hello", "playerId": "...", "socketId": N}
//   {"type": "ping"}   ->  {"type": "pong"}
// Other types go to the handler registered for them; a type without a handler
// (or a message that is not such an object) gets
// {"type": "error", "error": "UnknownType" | "InvalidMessage", "message": "..."}.
// A message larger than maxSocketMessageBytes, a binary frame or a client that
// stops reading closes the socket. The server pings every socketPingSeconds and
// closes a socket it has heard nothing from (not even a pong) for socketIdleSeconds.
//
// Using it from server code (a table service, say):
//
//   hub.OnMessage("table.play", [&](const SocketMessage& m) {
//       // m.playerId is the socket's checked player; m.body the whole message.
//       hub.SendToSocket(m.socketId, {{"type", "table.played"}});
//       hub.SendToPlayer(otherPlayerId, {{"type", "table.update"}, {"seat", 2}});
//   });
//   hub.OnOpen([&](const std::string& playerId, uint64_t socketId) { ... });
//   hub.OnClose([&](const std::string& playerId, uint64_t socketId) { ... });
//
// Register handlers before the server runs. A handler runs on a request worker
// (it may wait on the store); the messages of one socket reach their handlers one
// at a time, in the order they came. SendToPlayer and SendToSocket may be called
// from any thread at any time: they queue the message on every open socket of that
// player on this server (in the order sent) and return at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct HttpRequest;
struct HttpResponse;
class HttpServer;

// One message from a socket.
struct SocketMessage {
    std::string playerId;
    uint64_t socketId = 0;
    nlohmann::json body;  // an object with a string "type"
};

struct SocketSettings {
    size_t maxMessageBytes = size_t{16} * 1024;
    int pingSeconds = 20;
    int idleSeconds = 60;
    int helloSeconds = 10;
    size_t maxQueuedMessages = 1024;  // a socket further behind than this is closed
};

class SocketHub {
public:
    using MessageHandler = std::function<void(const SocketMessage&)>;
    using CloseHandler = std::function<void(const std::string& playerId, uint64_t socketId)>;
    // How sockets are let in: the player of an Authorization header or of a ticket,
    // or nullopt with an error answer filled in.
    struct Checks {
        std::function<std::optional<std::string>(const HttpRequest&, HttpResponse&)> request;
        std::function<std::optional<std::string>(const std::string& ticket, HttpResponse&)> ticket;
    };

    explicit SocketHub(SocketSettings settings = {});
    ~SocketHub();
    SocketHub(const SocketHub&) = delete;
    SocketHub& operator=(const SocketHub&) = delete;

    // Adds GET /v1/socket to the server.
    void Mount(HttpServer& server, Checks checks);

    void OnMessage(const std::string& type, MessageHandler handler);
    // Called once for every socket once its player is known (before its first message
    // reaches a handler).
    void OnOpen(CloseHandler handler);
    // Called once for every socket of a player that closes (after its last message).
    void OnClose(CloseHandler handler);

    // Queues a message on every open socket of the player; how many sockets got it.
    size_t SendToPlayer(const std::string& playerId, const nlohmann::json& message);
    // Queues messages, in order, on every open socket of the player; each socket
    // writes them out together (one segment where they fit). How many sockets got them.
    size_t SendAllToPlayer(const std::string& playerId, const std::vector<nlohmann::json>& messages);
    // Queues a message on one socket; false when it is closed.
    bool SendToSocket(uint64_t socketId, const nlohmann::json& message);
    size_t SocketsOf(const std::string& playerId) const;
    size_t OpenSockets() const;

    class Socket;

private:
    friend class Socket;
    void Join(const std::shared_ptr<Socket>& socket);
    void Leave(const Socket& socket);
    void Dispatch(const std::shared_ptr<Socket>& socket, nlohmann::json body);
    // The player's sockets that are still open.
    std::vector<std::shared_ptr<Socket>> LiveSocketsOf(const std::string& playerId);

    SocketSettings settings;
    Checks checks;
    HttpServer* server = nullptr;
    std::map<std::string, MessageHandler> handlers;
    CloseHandler openHandler, closeHandler;

    mutable std::mutex mutex;
    std::unordered_map<std::string, std::set<uint64_t>> byPlayer;
    std::unordered_map<uint64_t, std::weak_ptr<Socket>> byId;
    std::atomic<uint64_t> nextId{1};
};
