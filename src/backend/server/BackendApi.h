#pragma once
#include <array>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/RateLimiter.h"
#include "Metrics.h"
#include "SessionCache.h"
#include "DailyBoard.h"
#include "ServerSettings.h"
#include "backend/ServerStore.h"

class HttpServer;
struct HttpRequest;
struct HttpResponse;

// The JSON API under /v1 over a store: login with session tickets, inventory,
// currency changes, player data, analytics events, health and metrics. Every
// request is logged as one JSON line and counted; errors are
// {"error": Code, "message": text} with a 4xx or 5xx status.
class BackendApi {
public:
    BackendApi(ServerStore& store, ServerSettings settings);

    // Sets the server's logger and error answers and adds the API's routes. More
    // routes may be added to the server afterwards.
    void Mount(HttpServer& server);

    // The player a ticket belongs to (for the WebSocket); an error answer in res when none.
    std::optional<std::string> PlayerOfTicket(const std::string& ticket, HttpResponse& res);
    // The player an "Authorization: Bearer" header names; an error answer in res when none.
    std::optional<std::string> PlayerOfRequest(const HttpRequest& req, HttpResponse& res);
    // Serves the daily leaderboard's routes from the board (before Mount; without one
    // they answer 503).
    void ServeDaily(DailyBoard* board) { daily = board; }

private:
    struct Caller {
        std::string playerId;
    };
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    using AuthedHandler = std::function<void(const HttpRequest&, HttpResponse&, const Caller&)>;
    // As HttpServer::Later and HttpServer::Deferred.
    using Later = std::function<void(std::function<void(HttpResponse&)> fill)>;
    using Deferred = std::function<void(const HttpRequest&, HttpResponse&, Later)>;
    using AuthedDeferred = std::function<void(const HttpRequest&, HttpResponse&, const Caller&, Later)>;

    Handler Route(const std::string& name, Handler handler);
    Handler Authed(const std::string& name, AuthedHandler handler);
    // Authed for a handler that answers through later: run on the I/O thread when
    // the ticket needs no store read, else on a worker.
    Deferred AuthedLater(const std::string& name, AuthedDeferred handler);
    std::optional<Caller> Authenticate(const HttpRequest& req, HttpResponse& res);
    // The player of the request's ticket, or an error answer in res; without
    // readStore a ticket not kept in memory sets needsStore and answers nothing.
    std::optional<std::string> CheckRequest(const HttpRequest& req, HttpResponse& res, bool readStore, bool& needsStore);
    std::optional<std::string> CheckTicket(const std::string& ticket, HttpResponse& res, bool readStore, bool& needsStore);

    void Login(const HttpRequest& req, HttpResponse& res);
    void Inventory(const HttpRequest& req, HttpResponse& res, const Caller& caller);
    void ChangeCurrency(const HttpRequest& req, HttpResponse& res, const Caller& caller, bool add, const Later& later);
    void ReadData(const HttpRequest& req, HttpResponse& res, const Caller& caller);
    void WriteData(const HttpRequest& req, HttpResponse& res, const Caller& caller);
    void Event(const HttpRequest& req, HttpResponse& res, const Caller& caller);
    void MountDaily(HttpServer& server);

    // Answers a store error (and counts and logs it).
    void StoreFailure(HttpResponse& res, const StoreError& error);
    void OnResponse(const HttpRequest& req, const HttpResponse& res);

    ServerStore& store;
    HttpServer* server = nullptr;
    ServerSettings settings;
    Metrics metrics;
    RateLimiter loginLimiter;
    SessionCache sessions;
    DailyBoard* daily = nullptr;
    std::array<std::mutex, 64> dataLocks;
};

// Writes an error answer.
void SendError(HttpResponse& res, int status, const std::string& code, const std::string& message);
