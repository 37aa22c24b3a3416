/*
 * Turns back-end calls into HTTP requests made by the page's JavaScript and matches the answers to
 * them by number. Send stores the reply in Waiting under a fresh id; the page later calls
 * cb_web_fetch_done, and Answer takes the entry out and posts the reply to the main thread. The
 * reply checks status and JSON, then calls onResult, or onError with what ErrorOf makes of the
 * failure. A login fills the session whose ticket later requests carry, so requests that need it
 * are refused locally until then.
 */
#include "WebBackendClient.h"

#include <emscripten.h>

#include <nlohmann/json.hpp>

#include "platform/MainThread.h"
#include "services/BackendAnswers.h"

using nlohmann::json;

// The C strings are converted to JavaScript strings while the call is made, so the pointers need
// to live only until it returns.
EM_JS(void, cb_js_fetch, (int id, const char* method, const char* url, const char* body, const char* auth,
                          const char* key, int timeoutMs),
      {
          CB.fetch(id, UTF8ToString(method), UTF8ToString(url), UTF8ToString(body), UTF8ToString(auth),
                   UTF8ToString(key), timeoutMs);
      });

namespace {
// Shared by all clients, because the page hands back only an id. A reply can thus outlive the
// client that sent it, which is why the reply lambdas capture the session or plain values and not
// the client.
std::map<int, WebBackendClient::Reply>& Waiting() {
    static std::map<int, WebBackendClient::Reply> waiting;
    return waiting;
}
// One counter for all clients, so their ids cannot collide in Waiting.
int nextId = 1;

// Works byte by byte: a space (0x20) becomes %20, and a two-byte UTF-8 character becomes two
// escapes. The unsigned char keeps isalnum within its valid range and the hex indexes between 0
// and 15.
std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// The body as JSON, or nothing when it is not an object.
json Parse(const std::string& body) {
    // The false turns exceptions off: malformed text gives a discarded value, which then fails
    // is_object just as an array or a bare number does.
    json j = json::parse(body, nullptr, false);
    return j.is_object() ? j : json();
}
}  // namespace

WebBackendClient::WebBackendClient(std::string baseUrl, int timeout) : base(std::move(baseUrl)), timeoutMs(timeout) {}

WebBackendClient::~WebBackendClient() = default;

void WebBackendClient::Answer(int id, int status, const std::string& body) {
    auto it = Waiting().find(id);
    // An unknown or already answered id is ignored, so a reply runs at most once.
    if (it == Waiting().end()) return;
    Reply reply = std::move(it->second);
    Waiting().erase(it);
    // The body is captured by value, because the caller's string is a temporary that may be gone
    // when the reply runs.
    MainThread::Post([reply = std::move(reply), status, body] { reply(status, body); });
}

void WebBackendClient::Send(const std::string& method, const std::string& path, const std::string& body,
                            bool withTicket, Reply reply, const std::string& idempotencyKey) {
    const int id = nextId++;
    // Registered before the fetch starts, so the answer finds its entry however soon it comes.
    Waiting()[id] = std::move(reply);
    const std::string url = base + path;
    // The ticket is read at sending time; a later login does not alter requests already under way.
    const std::string auth = withTicket ? session->ticket : "";
    cb_js_fetch(id, method.c_str(), url.c_str(), body.c_str(), auth.c_str(), idempotencyKey.c_str(), timeoutMs);
}

EM_JS(void, cb_js_origin, (char* out, int size), { stringToUTF8(location.origin, out, size); });

std::string WebBackendClient::ServerUrl() const {
    // With an empty base, Send passes bare paths, so the page's own origin is reported instead.
    if (!base.empty()) return base;
    // Asked of the page on the first call only and then reused. stringToUTF8 stops at the given
    // size, terminator included, so at most 511 bytes are kept.
    static const std::string origin = [] {
        char text[512] = {};
        cb_js_origin(text, sizeof text);
        return std::string(text);
    }();
    return origin;
}

// Takes a whole URL rather than a path under base, and its own timeout. It shares ids and Waiting
// with Send, so Answer needs no special case.
void WebBackendClient::PostWithoutTicket(const std::string& url, const std::string& body, Reply reply, int timeout) {
    const int id = nextId++;
    Waiting()[id] = std::move(reply);
    cb_js_fetch(id, "POST", url.c_str(), body.c_str(), "", "", timeout);
}

BackendError WebBackendClient::ErrorOf(const std::string& request, int status, const std::string& body) {
    BackendError e;
    e.details["request"] = request;
    // A negative status means there was no HTTP answer: -2 is a timeout, and for the others the
    // body holds the reason. No status detail is set in this case.
    if (status < 0) {
        e.code = BackendError::ConnectionError;
        e.message = status == -2 ? "The back-end did not answer in time" : "Cannot reach the back-end: " + body;
        return e;
    }
    // Affects the status detail and the fallback message, which then reads "HTTP status 502".
    if (status == 200) status = 502;  // it said OK, but the answer could not be read
    const json j = Parse(body);
    // Types are checked before get, which would throw on a mismatch; an error body that is not
    // JSON just falls back to the status text.
    const std::string code = j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
    e.message = j.is_object() && j.contains("message") && j["message"].is_string() ? j["message"].get<std::string>()
                                                                                    : "HTTP status " + std::to_string(status);
    e.details["status"] = std::to_string(status);
    if (!code.empty()) e.details["error"] = code;
    // The order matters: 401 wins over any error code, and AccountNotFound is tested before the
    // general 4xx range. So 404 gives AccountNotFound, a plain 400 gives InvalidParams and 503
    // gives ServiceUnavailable.
    if (status == 401) e.code = BackendError::NotLoggedIn;
    else if (code == "AccountNotFound" || status == 404) e.code = BackendError::AccountNotFound;
    else if (status >= 400 && status < 500) e.code = BackendError::InvalidParams;
    else e.code = BackendError::ServiceUnavailable;
    return e;
}

void WebBackendClient::LoginWithCustomId(const std::string& customId, bool createAccount,
                                         ResultCallback<LoginResult> onResult, ErrorCallback onError) {
    const std::string request = "LoginWithCustomID";
    const std::string body = json{{"customId", customId}, {"createAccount", createAccount}}.dump();
    Send("POST", "/v1/login", body, false,
         [session = session, request, onResult = std::move(onResult), onError = std::move(onError)](
             int status, const std::string& text) {
             const json j = Parse(text);
             // The null default makes a missing field fail the string test just like a wrongly
             // typed one. is_object has to be tested first, since value() throws on anything but
             // an object.
             if (status != 200 || !j.is_object() || !j.value("sessionTicket", json()).is_string() ||
                 !j.value("playerId", json()).is_string()) {
                 if (onError) onError(ErrorOf(request, status, text));
                 return;
             }
             // Reached only after all checks, so a failed login leaves the earlier ticket and
             // player id in place.
             session->ticket = j["sessionTicket"].get<std::string>();
             session->playerId = j["playerId"].get<std::string>();
             if (onResult) onResult(LoginResult{session->playerId, j.value("newlyCreated", false)});
         });
}

void WebBackendClient::ChangeUserVirtualCurrency(const CurrencyChangeRequest& change,
                                                 ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) {
    const std::string request = change.add ? "AddUserVirtualCurrency" : "SubtractUserVirtualCurrency";
    // Nothing is sent without a login; the error is posted rather than returned.
    if (!IsClientLoggedIn()) return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    Send("POST", change.add ? "/v1/currency/add" : "/v1/currency/subtract",
         json{{"code", change.currency}, {"amount", change.amount}}.dump(), true,
         [request, change, onResult = std::move(onResult), onError = std::move(onError)](int status,
                                                                                         const std::string& text) {
             const json j = Parse(text);
             // Only a JSON integer will do: 12.0 or "12" is treated as an unreadable answer, even
             // with status 200.
             if (status != 200 || !j.is_object() || !j.value("balance", json()).is_number_integer()) {
                 if (onError) onError(ErrorOf(request, status, text));
                 return;
             }
             // The change comes from the request, not the answer: subtracting 30 and receiving a
             // balance of 70 reports 70 and -30.
             if (onResult)
                 onResult(ModifyCurrencyResult{change.currency, j["balance"].get<int>(),
                                               change.add ? change.amount : -change.amount});
         },
         change.key);
}

void WebBackendClient::AddUserVirtualCurrency(const std::string& currency, int amount,
                                              ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) {
    ChangeUserVirtualCurrency({currency, amount, true, ""}, std::move(onResult), std::move(onError));
}

void WebBackendClient::SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                                   ResultCallback<ModifyCurrencyResult> onResult,
                                                   ErrorCallback onError) {
    ChangeUserVirtualCurrency({currency, amount, false, ""}, std::move(onResult), std::move(onError));
}

void WebBackendClient::GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) {
    const std::string request = "GetUserInventory";
    if (!IsClientLoggedIn()) return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    Send("GET", "/v1/inventory", "", true,
         [request, onResult = std::move(onResult), onError = std::move(onError)](int status, const std::string& text) {
             const json j = Parse(text);
             if (status != 200 || !j.is_object()) {
                 if (onError) onError(ErrorOf(request, status, text));
                 return;
             }
             InventoryResult result;
             // A missing table leaves virtualCurrency unset, while an empty object gives a table
             // without entries, so the caller can tell the two apart.
             if (j.contains("virtualCurrency") && j["virtualCurrency"].is_object()) {
                 result.virtualCurrency.emplace();
                 // Entries that are not integers are skipped one by one instead of failing the
                 // whole answer.
                 for (const auto& [code, value] : j["virtualCurrency"].items())
                     if (value.is_number_integer()) (*result.virtualCurrency)[code] = value.get<int>();
             }
             if (onResult) onResult(result);
         });
}

void WebBackendClient::GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                                   ErrorCallback onError) {
    const std::string request = "GetUserData";
    if (!IsClientLoggedIn()) return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    const std::string who = playerId.empty() ? session->playerId : playerId;
    // Escaped because a character such as & or # in the id would otherwise end the query value.
    Send("GET", "/v1/data?playerId=" + UrlEncode(who), "", true,
         [request, onResult = std::move(onResult), onError = std::move(onError)](int status, const std::string& text) {
             const json j = Parse(text);
             if (status != 200 || !j.is_object()) {
                 if (onError) onError(ErrorOf(request, status, text));
                 return;
             }
             UserDataResult result;
             // Missing and empty data both leave result.data unset. Once the object has members
             // the map exists, even if every record is then skipped as malformed.
             if (j.contains("data") && j["data"].is_object() && !j["data"].empty()) {
                 result.data.emplace();
                 for (const auto& [key, record] : j["data"].items())
                     if (record.is_object() && record.value("value", json()).is_string())
                         (*result.data)[key] = UserDataRecord{record["value"].get<std::string>()};
             }
             if (onResult) onResult(result);
         });
}

void WebBackendClient::UpdateUserData(const std::map<std::string, std::string>& data,
                                      ResultCallback<UpdateUserDataResult> onResult, ErrorCallback onError) {
    const std::string request = "UpdateUserData";
    if (!IsClientLoggedIn()) return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    Send("POST", "/v1/data", json{{"data", data}}.dump(), true,
         [request, onResult = std::move(onResult), onError = std::move(onError)](int status, const std::string& text) {
             const json j = Parse(text);
             // Status 200 alone counts as success here; a body without a readable object or
             // dataVersion reports version 0 instead of an error.
             if (status != 200) {
                 if (onError) onError(ErrorOf(request, status, text));
                 return;
             }
             if (onResult) onResult(UpdateUserDataResult{j.is_object() ? j.value("dataVersion", 0) : 0});
         });
}

// Fire and forget: without a login the event is dropped, not queued, and the empty reply ignores
// the outcome.
void WebBackendClient::SendEvent(const std::string& name) {
    if (!IsClientLoggedIn()) return;
    Send("POST", "/v1/events", json{{"name", name}}.dump(), true, [](int, const std::string&) {});
}

// Entry point for the page's JavaScript. C linkage keeps the name unmangled, and
// EMSCRIPTEN_KEEPALIVE stops the linker from removing a function that no C++ code calls. A null
// body becomes an empty string, as building a std::string from null is undefined.
extern "C" EMSCRIPTEN_KEEPALIVE void cb_web_fetch_done(int id, int status, const char* body) {
    WebBackendClient::Answer(id, status, body ? body : "");
}

void WebBackendClient::DailyRequest(const DailyCall& call, ResultCallback<std::string> onResult,
                                    ErrorCallback onError) {
    const std::string request = "Daily";
    if (!IsClientLoggedIn()) return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    // Path and method are checked before sending, because the caller chooses both and the request
    // carries the session ticket.
    if (!IsDailyPath(call.path) || (call.method != "GET" && call.method != "POST"))
        return BackendAnswers::PostError(std::move(onError),
                                         {BackendError::InvalidParams, "Not a daily deal request", {{"request", request}}});
    // A GET goes out with an empty body, whatever the call holds.
    Send(call.method, call.path, call.method == "POST" ? call.body : "", true,
         [request, onResult = std::move(onResult), onError = std::move(onError)](int status, const std::string& text) {
             const json j = Parse(text);
             // Any 2xx status is accepted, such as 201, where the other requests insist on 200.
             if (status < 200 || status > 299 || !j.is_object()) {
                 if (onError) onError(ErrorOf(request, status, text));
                 return;
             }
             // Hands on the parsed object written out again, not the original text, so spacing is
             // dropped and keys come out sorted.
             if (onResult) onResult(j.dump());
         });
}
