#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "LoginRateLimiter.h"
#include "Metrics.h"
#include "DailyBoard.h"
#include "ServerSettings.h"
#include "backend/ServerStore.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// The JSON API under /v1 over a store: login with session tickets, inventory,
// currency changes, player data, analytics events, health and metrics. Every
// request is logged as one JSON line and counted; errors are
// {"error": Code, "message": text} with a 4xx or 5xx status.
class BackendApi {
public:
    BackendApi(ServerStore& store, ServerSettings settings);

    // Sets the server's limits, logger and error handlers and adds the API's
    // routes. More routes may be added to the server afterwards.
    void Mount(httplib::Server& server);
    // Serves the daily leaderboard's routes from the board (before Mount; without one
    // they answer 503).
    void ServeDaily(DailyBoard* board) { daily = board; }

private:
    struct Caller {
        std::string playerId;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using AuthedHandler = std::function<void(const httplib::Request&, httplib::Response&, const Caller&)>;

    Handler Route(const std::string& name, Handler handler);
    Handler Authed(const std::string& name, AuthedHandler handler);
    std::optional<Caller> Authenticate(const httplib::Request& req, httplib::Response& res);

    void Login(const httplib::Request& req, httplib::Response& res);
    void Inventory(const httplib::Request& req, httplib::Response& res, const Caller& caller);
    void ChangeCurrency(const httplib::Request& req, httplib::Response& res, const Caller& caller, bool add);
    void ReadData(const httplib::Request& req, httplib::Response& res, const Caller& caller);
    void WriteData(const httplib::Request& req, httplib::Response& res, const Caller& caller);
    void Event(const httplib::Request& req, httplib::Response& res, const Caller& caller);
    void MountDaily(httplib::Server& server);

    // Answers a store error (and counts and logs it).
    void StoreFailure(httplib::Response& res, const StoreError& error);
    void OnResponse(const httplib::Request& req, const httplib::Response& res);

    ServerStore& store;
    ServerSettings settings;
    Metrics metrics;
    LoginRateLimiter loginLimiter;
    DailyBoard* daily = nullptr;
};

// Writes an error answer.
void SendError(httplib::Response& res, int status, const std::string& code, const std::string& message);
