/*
 * Answers the back end's HTTP calls: Mount registers the routes, and a wrapper around each handler
 * notes route and start time in a per-thread context, checks the session ticket where one is
 * needed and turns exceptions into a 500 answer. Tickets are looked up by hash, first in the
 * session cache and then in the store. Currency changes are answered later, from the store's
 * callback, so their context travels with the answer to the thread that writes it. Once a response
 * is done, OnResponse reads that context for metrics and the request log and clears it for the
 * thread's next request.
 */
#include "BackendApi.h"


#include <chrono>
#include <cctype>

#include "HttpServer.h"
#include <boost/asio/post.hpp>
#include "JsonLog.h"
#include "backend/SecureRandom.h"
#include "backend/StoreSchema.h"
#include "backend/TextCheck.h"

using nlohmann::json;

namespace {
// What the logger needs to know about the request its thread is answering.
struct RequestContext {
    // Stays false when no route handler ran on this thread, which is how OnResponse tells an
    // unmatched request from a routed one.
    bool active = false;
    std::string route;
    std::string playerId;
    std::chrono::steady_clock::time_point start;
};
// Shared between the route wrappers and OnResponse without a lock, so for a plain route the
// handler and the OnAnswered call must run on the same thread. A deferred route copies its own
// context back in just before the answer is written.
thread_local RequestContext context;

// Invalid UTF-8 in a string is written as the replacement character; with the default handler dump
// would throw, and an answer that echoes request text could end as a 500.
void SendJson(HttpResponse& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Used when a response has an error status but no body. A status without its own case falls back
// by class: 502 gives InternalError, 418 gives BadRequest.
std::string DefaultCode(int status) {
    switch (status) {
    case 400: return "BadRequest";
    case 404: return "NotFound";
    case 405: return "MethodNotAllowed";
    case 408: return "RequestTimeout";
    case 413: return "PayloadTooLarge";
    case 414: return "UriTooLong";
    case 415: return "UnsupportedMediaType";
    case 431: return "HeadersTooLarge";
    case 503: return "ServiceUnavailable";
    default: return status >= 500 ? "InternalError" : "BadRequest";
    }
}

std::string DefaultMessage(int status, const HttpRequest& req, const HttpResponse& res) {
    switch (status) {
    case 404: return "No such route: " + req.method + " " + req.path;
    case 413: return "The request body is larger than the server accepts";
    // Reads the Allow header back from the response, so whoever sets status 405 must set that
    // header before the error hook runs.
    case 405: return "This route does not take " + req.method + "; it takes " + res.get_header_value("Allow");
    case 414: return "The request line is too long";
    case 415: return "Request bodies are taken without a Content-Encoding";
    case 431: return "The request headers are larger than the server accepts";
    default: return status >= 500 ? "The server could not answer the request" : "The request could not be read";
    }
}

// The request body as a JSON object, or an error answer already sent.
std::optional<json> ParseObject(const HttpRequest& req, HttpResponse& res) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so a malformed body
    // becomes a 400 here instead of reaching the wrapper's catch and becoming a 500.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        SendError(res, 400, "InvalidJson", "The request body is not valid JSON");
        return std::nullopt;
    }
    if (!body.is_object()) {
        SendError(res, 400, "InvalidParams", "The request body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

// Checks the shape only: 64 lower-case hex digits. Text that cannot be a ticket is turned away
// before any hashing or store read; upper-case hex is refused too.
bool IsTicket(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool IsEventName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    // The cast matters: isalnum on a negative char, such as a byte of a UTF-8 sequence where char
    // is signed, is undefined behaviour.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') return false;
    return true;
}

// The playerId a request names (query or body); empty when it names none.
bool NamesAnotherPlayer(const std::string& named, const std::string& caller) {
    // An empty name counts as the caller, so leaving playerId out is allowed, and so is naming
    // oneself.
    return !named.empty() && named != caller;
}
}  // namespace

void SendError(HttpResponse& res, int status, const std::string& code, const std::string& message) {
    SendJson(res, status, json{{"error", code}, {"message", message}});
}

// The limiter is built from this->settings because the parameter of the same name has been moved
// from by then. This needs settings to be declared before loginLimiter in the class, since members
// are initialised in declaration order.
BackendApi::BackendApi(ServerStore& store, ServerSettings settings)
    : store(store), settings(std::move(settings)), loginLimiter(this->settings.loginsPerMinute, this->settings.loginBurst,
                   this->settings.loginLimiterAddresses) {}

// The handlers capture this object and AuthedLater later uses the kept server pointer for its
// worker pool, so both objects must outlive the requests being answered.
void BackendApi::Mount(HttpServer& server) {
    this->server = &server;
    server.OnError([](const HttpRequest& req, HttpResponse& res) {
        // A handler that sent its own error has filled the body, and that is left alone; just the
        // empty ones get the default code and text.
        if (res.body.empty()) SendError(res, res.status, DefaultCode(res.status), DefaultMessage(res.status, req, res));
    });
    server.OnAnswered([this](const HttpRequest& req, const HttpResponse& res) { OnResponse(req, res); });

    server.Route("POST", "/v1/login", Route("/v1/login", [this](const auto& req, auto& res) { Login(req, res); }));
    server.Route("GET", "/v1/inventory", Authed("/v1/inventory", [this](const auto& req, auto& res, const Caller& c) {
                     Inventory(req, res, c);
                 }));
    // Answered from the store's commit: no worker waits for the change.
    server.RouteDeferred("POST", "/v1/currency/add",
                         AuthedLater("/v1/currency/add", [this](const auto& req, auto& res, const Caller& c, Later later) {
                             ChangeCurrency(req, res, c, true, later);
                         }));
    server.RouteDeferred("POST", "/v1/currency/subtract",
                         AuthedLater("/v1/currency/subtract", [this](const auto& req, auto& res, const Caller& c, Later later) {
                             ChangeCurrency(req, res, c, false, later);
                         }));
    server.Route("GET", "/v1/data", Authed("/v1/data", [this](const auto& req, auto& res, const Caller& c) {
                     ReadData(req, res, c);
                 }));
    server.Route("POST", "/v1/data", Authed("/v1/data", [this](const auto& req, auto& res, const Caller& c) {
                     WriteData(req, res, c);
                 }));
    server.Route("POST", "/v1/events", Authed("/v1/events", [this](const auto& req, auto& res, const Caller& c) {
                     Event(req, res, c);
                 }));
    MountDaily(server);
    // Answered on the I/O thread: neither waits on the store.
    server.Route("GET", "/v1/health",
                 Route("/v1/health", [](const auto&, auto& res) { SendJson(res, 200, {{"status", "ok"}}); }), true);
    server.Route("GET", "/metrics", Route("/metrics", [this](const auto&, auto& res) {
                     res.set_content(metrics.Text(), "text/plain; version=0.0.4");
                 }), true);
}

void BackendApi::MountDaily(HttpServer& server) {
    // These two helpers are locals of this function, so the route handlers capture them by value
    // and not by reference.
    const auto send = [](HttpResponse& res, const DailyBoard::Answer& answer) {
        SendJson(res, answer.status, answer.body);
    };
    // Looks at daily on each request, not at mounting time, so a board may be set after Mount. On
    // null it has already sent the 503, and the handler has nothing left to do.
    const auto board = [this](HttpResponse& res) -> DailyBoard* {
        if (!daily) SendError(res, 503, "ServiceUnavailable", "This server keeps no daily leaderboard");
        return daily;
    };
    // The name given to the wrapper is the pattern, not the path asked for, so metrics and logs
    // keep one label for all dates and variants. In the handlers matches[1] is the date and
    // matches[2] the variant.
    server.Route("GET", "/v1/daily/{date}/{variant}/leaderboard",
               Authed("/v1/daily/{date}/{variant}/leaderboard", [send, board](const auto& req, auto& res, const Caller& c) {
                   if (DailyBoard* b = board(res)) send(res, b->Leaderboard(c.playerId, req.matches[1], req.matches[2]));
               }));
    // The seed does not depend on who asks, but the call still needs a valid session.
    server.Route("GET", "/v1/daily/{date}/{variant}",
               Authed("/v1/daily/{date}/{variant}", [send, board](const auto& req, auto& res, const Caller&) {
                   if (DailyBoard* b = board(res)) send(res, b->Seed(req.matches[1], req.matches[2]));
               }));
    server.Route("POST", "/v1/daily/{date}/{variant}",
                Authed("/v1/daily/{date}/{variant}", [send, board](const auto& req, auto& res, const Caller& c) {
                    if (DailyBoard* b = board(res)) send(res, b->Submit(c.playerId, req.matches[1], req.matches[2], req.body));
                }));
}

BackendApi::Handler BackendApi::Route(const std::string& name, Handler handler) {
    return [name, handler = std::move(handler)](const HttpRequest& req, HttpResponse& res) {
        // The player stays empty until the ticket is checked, so a request refused before that is
        // logged without one.
        context = RequestContext{true, name, "", std::chrono::steady_clock::now()};
        try {
            handler(req, res);
        } catch (const std::exception& e) {
            JsonLog::Error("request failed", {{"route", context.route}, {"reason", e.what()}});
            // Starts from a fresh response, so headers or a body the handler set before it threw
            // do not leak into the error answer.
            res = HttpResponse{};
            SendError(res, 500, "InternalError", "The server could not answer the request");
        }
    };
}

// Built on Route, so the context is set before the ticket is checked and exceptions from the
// handler are caught outside. When Authenticate gives nothing it has already put the error in res,
// and the handler is skipped.
BackendApi::Handler BackendApi::Authed(const std::string& name, AuthedHandler handler) {
    return Route(name, [this, handler = std::move(handler)](const HttpRequest& req, HttpResponse& res) {
        metrics.CallInFlight(1);
        // The count goes down in a destructor, so it is also right when the handler throws.
        struct Ended {
            Metrics& metrics;
            ~Ended() { metrics.CallInFlight(-1); }
        } ended{metrics};
        if (auto caller = Authenticate(req, res)) {
            context.playerId = caller->playerId;
            handler(req, res, *caller);
        }
    });
}

// The ticket is first checked on the calling thread against the session cache alone. If that is
// not enough, the same steps run again on a worker, where reading the store may block. The start
// time is taken before both, so the logged time includes waiting for a worker and for the store.
BackendApi::Deferred BackendApi::AuthedLater(const std::string& name, AuthedDeferred handler) {
    return [this, name, handler = std::move(handler)](const HttpRequest& req, HttpResponse& res, Later later) {
        // The answer is logged on the thread that writes it: what the log needs goes with it.
        auto kept = std::make_shared<RequestContext>(RequestContext{true, name, "", std::chrono::steady_clock::now()});
        metrics.CallInFlight(1);
        // Wraps the server's callback so that whichever thread writes the answer first gets this
        // request's context, which OnResponse and StoreFailure read. The call counts as in flight
        // until then, not just until the handler returns.
        Later answer = [this, kept, later = std::move(later)](std::function<void(HttpResponse&)> fill) {
            later([this, kept, fill = std::move(fill)](HttpResponse& r) {
                context = *kept;
                metrics.CallInFlight(-1);
                // An empty fill means that res already holds the answer, as after a refused ticket
                // or a bad body.
                if (fill) fill(r);
            });
        };
        // Holds the handler, req and res by reference, and a copy of it may be posted to a worker,
        // so all three must stay alive until the request is answered.
        auto run = [this, name, kept, &handler, &req, &res, answer](bool readStore) {
            context = *kept;
            bool needsStore = false;
            try {
                auto player = CheckRequest(req, res, readStore, needsStore);
                if (player) {
                    kept->playerId = context.playerId = *player;
                    // From here the handler owes the answer: it must call answer on every path, or
                    // the request stays open and counted as in flight.
                    handler(req, res, Caller{*player}, answer);
                } else if (!needsStore) {
                    // Refused with the reason in res. When needsStore is set, nothing was written
                    // and nothing is answered yet; the second run does that.
                    answer(nullptr);
                }
            } catch (const std::exception& e) {
                JsonLog::Error("request failed", {{"route", name}, {"reason", e.what()}});
                answer([](HttpResponse& r) {  // nothing when the handler answered already
                    r = HttpResponse{};
                    SendError(r, 500, "InternalError", "The server could not answer the request");
                });
            }
            // This thread goes on to other work while the answer may be written elsewhere, so the
            // context must not be left for the next request it serves.
            context = RequestContext{};
            return needsStore;
        };
        // The second run passes readStore as true, so it cannot ask for the store again, and its
        // result is ignored.
        if (run(false)) boost::asio::post(server->Workers(), [run] { run(true); });
    };
}

std::optional<BackendApi::Caller> BackendApi::Authenticate(const HttpRequest& req, HttpResponse& res) {
    auto player = PlayerOfRequest(req, res);
    if (!player) return std::nullopt;
    return Caller{*player};
}

std::optional<std::string> BackendApi::PlayerOfRequest(const HttpRequest& req, HttpResponse& res) {
    bool needsStore = false;
    // With readStore true the check settles the matter itself, so needsStore stays false and can
    // be dropped.
    return CheckRequest(req, res, true, needsStore);
}

std::optional<std::string> BackendApi::CheckRequest(const HttpRequest& req, HttpResponse& res, bool readStore,
                                                    bool& needsStore) {
    const std::string header = req.get_header_value("Authorization");
    if (header.empty()) {
        SendError(res, 401, "Unauthorized", "This call needs an Authorization: Bearer <sessionTicket> header");
        return std::nullopt;
    }
    const std::string scheme = "bearer ";
    std::string head = header.substr(0, scheme.size());
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The scheme is matched in any letter case. Another scheme passes on an empty ticket: "Basic
    // xyz" has the head "basic x", which differs from "bearer ", so the answer is 401
    // InvalidTicket. A match implies at least seven characters, so the substr cannot throw.
    return CheckTicket(head == scheme ? header.substr(scheme.size()) : "", res, readStore, needsStore);
}

std::optional<std::string> BackendApi::PlayerOfTicket(const std::string& ticket, HttpResponse& res) {
    bool needsStore = false;
    return CheckTicket(ticket, res, true, needsStore);
}

// Gives the player of a live session. An empty result means either that res holds an error or, if
// needsStore was set, that res is untouched and the caller must try again with readStore true.
std::optional<std::string> BackendApi::CheckTicket(const std::string& ticket, HttpResponse& res, bool readStore,
                                                   bool& needsStore) {
    if (!IsTicket(ticket)) {
        SendError(res, 401, "InvalidTicket", "The session ticket is not valid; log in again");
        return std::nullopt;
    }
    // The cache and the store know a session by this hash; Login likewise hands the store the hash
    // and not the ticket.
    const std::string hash = Sha256Hex(ticket);
    std::optional<StoreSession> session = sessions.Find(hash);
    if (!session) {
        if (!readStore) {
            needsStore = true;
            return std::nullopt;
        }
        auto found = store.FindSession(hash);
        // Two different misses: a failed read goes to StoreFailure, while a read that worked but
        // found no session is a 401. Mixing them up would tell players to log in again during a
        // store outage.
        if (!found.Ok()) {
            StoreFailure(res, found.error);
            return std::nullopt;
        }
        if (!*found.value) {
            SendError(res, 401, "InvalidTicket", "The session ticket is not valid; log in again");
            return std::nullopt;
        }
        session = *found.value;
        // Sessions that were found are kept; an unknown ticket is not remembered, so it asks the
        // store each time.
        sessions.Keep(hash, *session);
    }
    // Checked after both lookups, so a cached session runs out on time too. The end is exclusive:
    // expiresAt 1000 is already refused at second 1000.
    if (session->expiresAt <= UnixSecondsNow()) {
        SendError(res, 401, "SessionExpired", "The session has expired; log in again");
        return std::nullopt;
    }
    return session->playerId;
}

// Errors caused by the request get their own 4xx status and are not counted as store errors;
// everything else is counted, logged and answered 503. It reads the thread's context for the
// route, so it must run where that context is set.
void BackendApi::StoreFailure(HttpResponse& res, const StoreError& error) {
    switch (error.code) {
    case StoreErrorCode::InvalidArgument: return SendError(res, 400, "InvalidParams", error.message);
    case StoreErrorCode::AccountNotFound: return SendError(res, 404, "AccountNotFound", error.message);
    case StoreErrorCode::OutOfRange: return SendError(res, 409, "BalanceOutOfRange", error.message);
    case StoreErrorCode::KeyReused: return SendError(res, 422, "IdempotencyKeyReused", error.message);
    default: break;
    }
    metrics.CountStoreError("unavailable");
    JsonLog::Error("store unavailable", {{"route", context.route}, {"reason", error.message}});
    SendError(res, 503, "StoreUnavailable", "The back-end store is unavailable; try again later");
}

void BackendApi::Login(const HttpRequest& req, HttpResponse& res) {
    // Comes before the body is parsed and the store is asked, so a limited login costs neither.
    if (!loginLimiter.Allow(req.remote_addr)) {
        metrics.CountLimitedLogin();
        res.set_header("Retry-After", std::to_string(loginLimiter.RetryAfterSeconds()));
        return SendError(res, 429, "TooManyRequests", "Too many logins from this address; try again later");
    }
    auto body = ParseObject(req, res);
    if (!body) return;
    // On a missing key, operator[] of a non-const object inserts null, which then fails the
    // is_string test; no separate check for absence is needed.
    const json& customId = (*body)["customId"];
    if (!customId.is_string() || customId.get<std::string>().empty() || customId.get<std::string>().size() > 128 ||
        !IsStorableText(customId.get<std::string>()))
        return SendError(res, 400, "InvalidParams", "\"customId\" must be a text of 1 to 128 characters without NUL");
    bool create = false;
    // Left out means false, but a value that is present must be a boolean: null is refused.
    if (body->contains("createAccount")) {
        if (!(*body)["createAccount"].is_boolean())
            return SendError(res, 400, "InvalidParams", "\"createAccount\" must be true or false");
        create = (*body)["createAccount"].get<bool>();
    }
    const std::string ticket = SecureRandomHex(32);
    // Worked out once, so the store and the player get the same expiry.
    const int64_t expiresAt = UnixSecondsNow() + settings.sessionSeconds;
    auto login = store.OpenSession(customId.get<std::string>(), create, Sha256Hex(ticket), expiresAt);
    if (!login.Ok()) return StoreFailure(res, login.error);
    // Login has no Authed wrapper to do this, and the request log takes the player from here.
    context.playerId = login.value->playerId;
    SendJson(res, 200,
             {{"playerId", login.value->playerId},
              {"sessionTicket", ticket},
              {"newlyCreated", login.value->newlyCreated},
              {"expiresAt", expiresAt}});
}

void BackendApi::Inventory(const HttpRequest& req, HttpResponse& res, const Caller& caller) {
    if (NamesAnotherPlayer(req.get_param_value("playerId"), caller.playerId))
        return SendError(res, 403, "Forbidden", "A player may read only their own inventory");
    auto balances = store.GetBalances(caller.playerId);
    if (!balances.Ok()) return StoreFailure(res, balances.error);
    SendJson(res, 200, {{"virtualCurrency", *balances.value}});
}

namespace {
// The change a currency request asks for, or an error answer in res.
std::optional<CurrencyChange> ReadCurrencyChange(const HttpRequest& req, HttpResponse& res, const std::string& caller,
                                                 bool add, const ServerSettings& settings) {
    // Returns nullopt, which converts to the function's optional, so each check below can send its
    // error and leave in one statement.
    auto refuse = [&res](int status, const std::string& code, const std::string& message) {
        SendError(res, status, code, message);
        return std::nullopt;
    };
    auto body = ParseObject(req, res);
    if (!body) return std::nullopt;
    if (body->contains("playerId") &&
        (!(*body)["playerId"].is_string() || NamesAnotherPlayer((*body)["playerId"].get<std::string>(), caller)))
        return refuse(403, "Forbidden", "A player may change only their own balance");
    const json& code = (*body)["code"];
    if (!code.is_string() || !IsStorableText(code.get<std::string>()))
        return refuse(400, "InvalidParams", "\"code\" must be a currency code");
    if (!settings.currencies.count(code.get<std::string>()))
        return refuse(400, "UnknownCurrency", "Unknown currency code \"" + code.get<std::string>() + "\"");
    const json& amount = (*body)["amount"];
    const std::string range = "\"amount\" must be a whole number from 1 to " + std::to_string(settings.maxAmount);
    // A number written with a fraction or exponent, such as 5.0, is parsed as floating point and
    // refused here.
    if (!amount.is_number_integer()) return refuse(400, "InvalidParams", range);
    // The parser holds non-negative integers as unsigned, so they are compared as such:
    // 18446744073709551615 read as int64_t would turn into -1. With a maximum of 1000, 1500 fails
    // the unsigned branch and -5 the signed one, while 0 passes and is caught by the check on
    // value below.
    if (amount.is_number_unsigned() ? amount.get<uint64_t>() > static_cast<uint64_t>(settings.maxAmount)
                                    : (amount.get<int64_t>() < 1 || amount.get<int64_t>() > settings.maxAmount))
        return refuse(400, "InvalidParams", range);
    const int64_t value = amount.get<int64_t>();
    if (value < 1) return refuse(400, "InvalidParams", range);
    const std::string key = req.get_header_value("Idempotency-Key");
    // A request without the header is allowed and carries an empty key; a header that is present
    // must hold a valid one.
    if (req.has_header("Idempotency-Key") && !IsIdempotencyKey(key))
        return refuse(400, "InvalidParams", kBadIdempotencyKey);
    return CurrencyChange{code.get<std::string>(), value, add, key};
}
}  // namespace

// On a bad request ReadCurrencyChange has filled res, and later(nullptr) sends it as it is.
// Otherwise this returns at once and the store's callback answers. The callbacks keep copies of
// later and the code because this call's locals are gone by then, and they write to the response
// handed to them, not to the outer res.
void BackendApi::ChangeCurrency(const HttpRequest& req, HttpResponse& res, const Caller& caller, bool add,
                                const Later& later) {
    auto change = ReadCurrencyChange(req, res, caller.playerId, add, settings);
    if (!change) return later(nullptr);
    store.ChangeCurrencyThen(caller.playerId, *change, [this, later, code = change->currency](auto changed) {
        later([this, code, changed = std::move(changed)](HttpResponse& res) {
            if (!changed.Ok()) return StoreFailure(res, changed.error);
            if (changed.value->replayed) res.set_header("Idempotent-Replayed", "true");
            SendJson(res, 200, {{"code", code}, {"balance", changed.value->balance}});
        });
    });
}

void BackendApi::ReadData(const HttpRequest& req, HttpResponse& res, const Caller& caller) {
    if (NamesAnotherPlayer(req.get_param_value("playerId"), caller.playerId))
        return SendError(res, 403, "Forbidden", "A player may read only their own data");
    auto data = store.GetPlayerData(caller.playerId);
    if (!data.Ok()) return StoreFailure(res, data.error);
    // Starts as an object so that a player with nothing stored gets {"data":{}} and not null.
    json records = json::object();
    if (*data.value)
        for (const auto& [key, value] : **data.value) records[key] = {{"value", value}};
    SendJson(res, 200, {{"data", records}});
}

void BackendApi::WriteData(const HttpRequest& req, HttpResponse& res, const Caller& caller) {
    auto body = ParseObject(req, res);
    if (!body) return;
    if (body->contains("playerId") &&
        (!(*body)["playerId"].is_string() || NamesAnotherPlayer((*body)["playerId"].get<std::string>(), caller.playerId)))
        return SendError(res, 403, "Forbidden", "A player may change only their own data");
    const json& data = (*body)["data"];
    if (!data.is_object()) return SendError(res, 400, "InvalidParams", "\"data\" must be an object of texts");
    if (data.size() > settings.maxDataKeys)
        return SendError(res, 400, "InvalidParams", "At most " + std::to_string(settings.maxDataKeys) + " keys per call");
    // Every pair is checked before the store is touched, so one bad key or value refuses the whole
    // call and changes nothing.
    std::map<std::string, std::string> pairs;
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it.key().empty() || it.key().size() > settings.maxDataKeyLength || !IsStorableText(it.key()))
            return SendError(res, 400, "InvalidParams",
                             "Data keys must have 1 to " + std::to_string(settings.maxDataKeyLength) +
                                 " characters, without NUL");
        if (!it.value().is_string() || !IsStorableText(it.value().get<std::string>()))
            return SendError(res, 400, "InvalidParams", "Data values must be texts without NUL");
        if (it.value().get<std::string>().size() > settings.maxDataValueLength)
            return SendError(res, 400, "InvalidParams",
                             "Data values must be texts of at most " + std::to_string(settings.maxDataValueLength) +
                                 " characters");
        pairs[it.key()] = it.value().get<std::string>();
    }
    // What the player would keep after this write, against the per-player caps (one
    // write per player at a time in this process, so two cannot pass the check together).
    std::lock_guard lock(dataLocks[std::hash<std::string>{}(caller.playerId) % dataLocks.size()]);
    // The lock is held until the function returns, so reading, checking and writing are one step
    // for a player. The same player always hashes to the same mutex; two players who share one
    // merely wait for each other.
    auto stored = store.GetPlayerData(caller.playerId);
    if (!stored.Ok()) return StoreFailure(res, stored.error);
    std::map<std::string, std::string> merged = *stored.value ? **stored.value : std::map<std::string, std::string>{};
    // New values replace old ones before the sum, so an overwritten value is not counted twice.
    // With a="12345" and b="x" kept, writing a="1" gives 2 keys and (1+1)+(1+1) = 4 bytes.
    for (const auto& [key, value] : pairs) merged[key] = value;
    size_t bytes = 0;
    for (const auto& [key, value] : merged) bytes += key.size() + value.size();
    // The caps apply to the merged result, so a write that shrinks the data is still refused if
    // what remains is over a cap.
    if (merged.size() > settings.maxDataKeysPerPlayer || bytes > settings.maxDataBytesPerPlayer)
        return SendError(res, 413, "DataTooLarge",
                         "A player may keep at most " + std::to_string(settings.maxDataKeysPerPlayer) + " keys and " +
                             std::to_string(settings.maxDataBytesPerPlayer) + " bytes of data");
    // Passes just the keys of this call; the merged copy served the check alone.
    auto version = store.UpdatePlayerData(caller.playerId, pairs);
    if (!version.Ok()) return StoreFailure(res, version.error);
    SendJson(res, 200, json::object());
}

void BackendApi::Event(const HttpRequest& req, HttpResponse& res, const Caller& caller) {
    auto body = ParseObject(req, res);
    if (!body) return;
    const json& name = (*body)["name"];
    if (!name.is_string() || !IsEventName(name.get<std::string>()))
        return SendError(res, 400, "InvalidParams", "\"name\" must be an event name (letters, digits, _ . -)");
    // The event goes to the log and nowhere else, so this call does not write to the store.
    JsonLog::Info("event", {{"name", name}, {"playerId", caller.playerId}});
    SendJson(res, 200, json::object());
}

void BackendApi::OnResponse(const HttpRequest& req, const HttpResponse& res) {
    const bool routed = context.active;
    // Requests that no handler took share one label, so arbitrary paths do not add new metric
    // series.
    const std::string route = routed ? context.route : "unmatched";
    const auto now = std::chrono::steady_clock::now();
    const double seconds = routed ? std::chrono::duration<double>(now - context.start).count() : 0.0;
    metrics.CountRequest(route, Metrics::MethodLabel(req.method), res.status);
    // Latency is kept by route without the method, so GET and POST on /v1/data fall together.
    // Unmatched requests have no start time and are left out.
    if (routed) metrics.ObserveLatency(route, seconds);
    // Milliseconds with two decimals: 0.0123456 s gives 1234.56, rounded to 1235, logged as 12.35.
    json line = {{"method", req.method}, {"route", route}, {"status", res.status},
                 {"ms", std::round(seconds * 1e5) / 100}, {"remote", req.remote_addr}};
    if (!context.playerId.empty()) line["playerId"] = context.playerId;
    JsonLog::Info("request", std::move(line));
    context = RequestContext{};
}
