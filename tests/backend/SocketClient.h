#pragma once
// GCC's sanitizer build sees Beast's response parser's optional Content-Length as
// maybe uninitialised (a false alarm inside Boost).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// A blocking WebSocket client of /v1/socket for tests; every read gives up after
// readSeconds (then it answers nullopt, as it does once the socket is closed).
class SocketClient {
public:
    explicit SocketClient(int port, int readSeconds = 20) : socket(io), ws(socket) {
        namespace asio = boost::asio;
        boost::system::error_code ec;
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
        timeval tv{readSeconds, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ws.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
            if (kind == boost::beast::websocket::frame_type::ping) ++pings;
        });
    }
    // The upgrade, with an Authorization header unless it is empty; the HTTP status
    // answered (101 when it is open).
    int Open(const std::string& authorization = "") {
        namespace websocket = boost::beast::websocket;
        ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& req) {
            if (!authorization.empty()) req.set(boost::beast::http::field::authorization, authorization);
        }));
        websocket::response_type res;
        boost::system::error_code ec;
        ws.handshake(res, "127.0.0.1", "/v1/socket", ec);
        status = static_cast<int>(res.result_int());
        body = res.body();
        if (!ec) ws.text(true);
        return status;
    }
    bool Send(const nlohmann::json& message) { return SendText(message.dump()); }
    bool SendText(const std::string& text) {
        boost::system::error_code ec;
        ws.write(boost::asio::buffer(text), ec);
        return !ec;
    }
    // The next message; nullopt once closed (or after the read time).
    std::optional<nlohmann::json> Read() {
        boost::beast::flat_buffer buffer;
        boost::system::error_code ec;
        ws.read(buffer, ec);
        if (ec) {
            closed = ec == boost::beast::websocket::error::closed || ws.reason().code != 0;
            error = ec.message();
            closeCode = ws.reason().code;
            return std::nullopt;
        }
        return nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
    }

    int status = 0;
    std::string body;
    bool closed = false;   // the server closed it with a close frame
    int closeCode = 0;
    int pings = 0;
    std::string error;  // why the last read failed

private:
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket&> ws;
};
