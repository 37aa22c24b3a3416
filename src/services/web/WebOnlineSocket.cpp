// The page's table socket: the same OnlineSocket, over the browser's WebSocket
// (emscripten's WebSocket API). A page cannot set the socket's Authorization
// header, so the ticket goes in the first message ("hello"). Everything runs on
// the page's one thread: callbacks come between frames, Receive never waits.
#include <emscripten/websocket.h>

#include "platform/MainThread.h"
#include "services/OnlineSocket.h"
#include "services/web/WebBackendClient.h"

using nlohmann::json;

// Wraps one browser socket for its OnlineSocket and turns the browser's events into state the
// owner can poll. OpenAsync logs in when it holds no ticket, creates a Connection and calls Open;
// the open event sends the hello and reports the outcome through Finish. Incoming JSON objects go
// into the owner's inbox, which Receive empties. The browser callbacks get a raw pointer to the
// Connection, so it must stay at its address until Forget deletes the socket.
class OnlineSocket::Connection {
public:
    explicit Connection(OnlineSocket& owner) : owner(owner) {}
    ~Connection() { Drop(); }

    bool Open(const std::string& url, std::function<void(bool, std::string)> done) {
        opened = std::move(done);
        EmscriptenWebSocketCreateAttributes attributes;
        emscripten_websocket_init_create_attributes(&attributes);
        attributes.url = url.c_str();
        attributes.createOnMainThread = EM_TRUE;
        socket = emscripten_websocket_new(&attributes);
        // Zero or less is no handle; the member goes back to 0 so that Close, Drop and Forget do
        // not act on an error code.
        if (socket <= 0) {
            socket = 0;
            return false;
        }
        // No event is lost before these are set: the browser delivers events only after this call
        // has returned to it.
        emscripten_websocket_set_onopen_callback(socket, this, OnOpen);
        emscripten_websocket_set_onmessage_callback(socket, this, OnMessage);
        emscripten_websocket_set_onclose_callback(socket, this, OnClose);
        emscripten_websocket_set_onerror_callback(socket, this, OnError);
        return true;
    }

    bool Send(const std::string& text) {
        return open && emscripten_websocket_send_utf8_text(socket, text.c_str()) == EMSCRIPTEN_RESULT_SUCCESS;
    }

    void Close() {
        if (socket) emscripten_websocket_close(socket, 1000, "bye");
        Forget();
    }

    // The page has no lower layer to cut: a close without waiting stands for it.
    void Drop() {
        if (socket) emscripten_websocket_close(socket, 4000, "dropped");
        Forget();
    }

    bool IsOpen() const { return open; }

private:
    // Deleting the socket also detaches its callbacks, so no later event reaches this object. A
    // second run, as when the destructor follows Close, finds nothing left to do.
    void Forget() {
        if (socket) emscripten_websocket_delete(socket);
        socket = 0;
        open = false;
        Finish(false, "the table socket closed");
    }

    // The first outcome wins: an error event followed by a close event reports only the error, and
    // closing after a successful open reports nothing. The posted call carries copies, so it does
    // not need the Connection.
    void Finish(bool ok, const std::string& why) {
        if (!opened) return;
        auto done = std::move(opened);
        // A moved-from function is in an unspecified state, and the test above needs an empty one.
        opened = {};
        MainThread::Post([done, ok, why] { done(ok, why); });
    }

    static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
        auto* self = static_cast<Connection*>(user);
        self->open = true;
        const std::string hello = json{{"type", "hello"}, {"ticket", self->owner.ticket}}.dump();
        emscripten_websocket_send_utf8_text(self->socket, hello.c_str());
        // Success means the socket is open, not that the server has accepted the ticket.
        self->Finish(true, "");
        return EM_TRUE;
    }

    static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* event, void* user) {
        auto* self = static_cast<Connection*>(user);
        if (!event->isText) return EM_TRUE;
        // For the frame {} numBytes is 3 and the text gets 2 characters.
        const auto* bytes = reinterpret_cast<const char*>(event->data);
        // The text frame's bytes end with a NUL the length counts.
        std::string text(bytes, event->numBytes > 0 ? event->numBytes - 1 : 0);
        // With exceptions off, broken text parses to a discarded value, which is no object and is
        // dropped like an array or a number.
        json message = json::parse(text, nullptr, false);
        if (message.is_object()) self->owner.inbox.push_back(std::move(message));
        return EM_TRUE;
    }

    static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent*, void* user) {
        auto* self = static_cast<Connection*>(user);
        self->open = false;
        self->Finish(false, "the table socket closed");
        return EM_TRUE;
    }

    static EM_BOOL OnError(int, const EmscriptenWebSocketErrorEvent*, void* user) {
        auto* self = static_cast<Connection*>(user);
        self->open = false;
        self->Finish(false, "cannot open the table socket");
        return EM_TRUE;
    }

    OnlineSocket& owner;
    EMSCRIPTEN_WEBSOCKET_T socket = 0;
    bool open = false;
    std::function<void(bool, std::string)> opened;
};

namespace {
// "http://host:port" -> "ws://host:port/v1/socket" (https -> wss).
std::string SocketUrl(const std::string& base) {
    if (base.rfind("https://", 0) == 0) return "wss://" + base.substr(8) + "/v1/socket";
    if (base.rfind("http://", 0) == 0) return "ws://" + base.substr(7) + "/v1/socket";
    return base + "/v1/socket";
}
}  // namespace

OnlineSocket::OnlineSocket(const std::string& baseUrl) : host(baseUrl) {
    while (!host.empty() && host.back() == '/') host.pop_back();
}

// Defined here because deleting the connection needs the complete Connection type.
OnlineSocket::~OnlineSocket() = default;

bool OnlineSocket::Login(const std::string&, std::string& why) {
    why = "the page logs in with OpenAsync";
    return false;
}

bool OnlineSocket::Open(std::string& why) {
    why = "the page opens with OpenAsync";
    return false;
}

void OnlineSocket::OpenAsync(const std::string& customId, std::function<void(bool, std::string)> done) {
    auto open = [this, done] {
        connection = std::make_unique<Connection>(*this);
        if (!connection->Open(SocketUrl(host), done))
            MainThread::Post([done] { done(false, "this browser cannot open the table socket"); });
    };
    if (!ticket.empty()) return open();
    const json body = {{"customId", customId}, {"createAccount", true}};
    WebBackendClient::PostWithoutTicket(host + "/v1/login", body.dump(), [this, open, done](int status, const std::string& text) {
        const json answer = json::parse(text, nullptr, false);
        // value() needs an object, so that is tested first; a missing ticket reads as null and
        // fails the string test. A timeout gives "login refused (-2)".
        if (status != 200 || !answer.is_object() || !answer.value("sessionTicket", json()).is_string()) {
            done(false, "login refused (" + std::to_string(status) + ")");
            return;
        }
        ticket = answer["sessionTicket"].get<std::string>();
        playerId = answer.value("playerId", "");
        open();
    });
}

bool OnlineSocket::Send(const json& message) {
    // Invalid UTF-8 is replaced; the default handler would throw.
    return connection && connection->Send(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<json> OnlineSocket::Receive(std::chrono::milliseconds) {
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
