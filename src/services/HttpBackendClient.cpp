/*
 * Sends back-end requests over HTTP from one worker thread and posts the answers to the main
 * thread. The public methods check the login and queue a job; the worker runs jobs one at a time
 * in the order queued. A job goes through Call, which turns transport failures, error statuses and
 * unusable bodies into one Answer, then checks the fields it needs and posts a result or an error.
 * The session ticket stays with the worker, while the session that tells who is logged in is
 * written on the main thread, so call the public methods from there.
 */
#include "HttpBackendClient.h"

#include <httplib.h>

#include <climits>
#include <cmath>

#include "BackendAnswers.h"
#include "platform/Config.h"
#include "platform/Log.h"

using nlohmann::json;

namespace {
// A 404 means a missing account only when the body says so. Any other 404 falls through to
// InvalidParams, as do the remaining statuses below 500, such as 400 or 302, while 503 gives
// ServiceUnavailable.
int ErrorCodeForStatus(int status, const std::string& code) {
    if (status == 401) return BackendError::NotLoggedIn;
    if (status == 404 && code == "AccountNotFound") return BackendError::AccountNotFound;
    if (status >= 500) return BackendError::ServiceUnavailable;
    return BackendError::InvalidParams;
}

// A read timeout shows up in httplib as a Read error, so both kinds are worded as no answer in
// time. The seconds are rounded up: 2.5 is told as 3, and 0.4 as 1 rather than 0.
std::string TransportText(httplib::Error error, double timeoutSeconds) {
    if (error == httplib::Error::Read || error == httplib::Error::ConnectionTimeout)
        return "The back-end did not answer within " + std::to_string(static_cast<int>(std::ceil(timeoutSeconds))) +
               " s (" + httplib::to_string(error) + ")";
    return "Cannot reach the back-end (" + httplib::to_string(error) + ")";
}

std::optional<int> ToInt(const json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // Must come before the signed read: an unsigned value above the signed range would wrap, so
    // 18446744073709551615 would turn into -1 and pass the range check below.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT_MAX)) return std::nullopt;
    int64_t n = value.get<int64_t>();
    if (n < INT_MIN || n > INT_MAX) return std::nullopt;
    return static_cast<int>(n);
}

BackendError Malformed(const std::string& request) {
    return {BackendError::ServiceUnavailable, "The back-end answered with something that is not the expected JSON",
            {{"request", request}}};
}
}  // namespace

// A timeout of zero or less becomes 10 seconds. Trailing slashes are cut from the address because
// request paths such as /v1/login bring their own.
HttpBackendClient::HttpBackendClient(std::string baseUrl, double timeoutSeconds)
    : baseUrl(std::move(baseUrl)), timeoutSeconds(timeoutSeconds > 0 ? timeoutSeconds : 10) {
    while (!this->baseUrl.empty() && this->baseUrl.back() == '/') this->baseUrl.pop_back();
    worker = std::thread([this] { WorkerLoop(); });
}

// Requests dropped here get neither a result nor an error. The join comes before the members are
// destroyed, which is what lets jobs hold a plain this.
HttpBackendClient::~HttpBackendClient() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        jobs.clear();  // the app is going: requests not yet sent are dropped
        // Breaks off a request under way, so the join below need not wait out its timeout.
        if (http) http->stop();
    }
    ready.notify_all();
    worker.join();
}

bool HttpBackendClient::IsHttpUrl(const std::string& text) {
    return (text.rfind("http://", 0) == 0 && text.size() > 7) || (text.rfind("https://", 0) == 0 && text.size() > 8);
}

bool HttpBackendClient::IsLoopbackUrl(const std::string& url) {
    size_t start = url.find("://");
    if (start == std::string::npos) return false;
    start += 3;
    std::string host;
    // An IPv6 address has colons of its own, so it is taken from between its brackets. A missing
    // closing bracket leaves the host empty, which matches none of the loopback forms.
    if (start < url.size() && url[start] == '[') {
        size_t end = url.find(']', start);
        host = end == std::string::npos ? "" : url.substr(start + 1, end - start - 1);
    } else {
        // With no colon or slash left, find_first_of gives npos; npos minus start is still longer
        // than the text, so substr takes everything to the end.
        host = url.substr(start, url.find_first_of(":/", start) - start);
    }
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::shared_ptr<HttpBackendClient> HttpBackendClient::FromConfig(const std::string& baseUrl) {
    int timeout = Config::GetInt("backend.timeoutSeconds");
    return std::make_shared<HttpBackendClient>(baseUrl, timeout > 0 ? timeout : 10);
}

void HttpBackendClient::Enqueue(Job job) {
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        jobs.push_back(std::move(job));
    }
    ready.notify_one();
}

void HttpBackendClient::WorkerLoop() {
    {
        // The destructor looks at http from another thread, so it is created, and later reset,
        // under the lock.
        std::lock_guard lock(mutex);
        http = std::make_unique<httplib::Client>(baseUrl);
        // Splits the timeout as httplib takes it: 2.5 becomes 2 seconds and 500000 microseconds.
        // The limit applies to connecting, reading and writing separately, so a whole request can
        // take longer.
        const auto seconds = static_cast<time_t>(timeoutSeconds);
        const auto micros = static_cast<time_t>((timeoutSeconds - static_cast<double>(seconds)) * 1e6);
        http->set_connection_timeout(seconds, micros);
        http->set_read_timeout(seconds, micros);
        http->set_write_timeout(seconds, micros);
        http->set_keep_alive(true);
        http->set_tcp_nodelay(true);
    }
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping) break;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        // Runs without the lock, so callers can queue more during a slow request and the
        // destructor can get through to stop it.
        job();
    }
    std::lock_guard lock(mutex);
    http.reset();
}

HttpBackendClient::Answer HttpBackendClient::Call(const std::string& request, const std::string& method,
                                                  const std::string& path, const json* body,
                                                  const std::string& idempotencyKey) {
    Answer answer;
    if (!http || !http->is_valid()) {
        answer.error = {BackendError::ConnectionError, "The back-end address " + baseUrl + " is not usable",
                        {{"request", request}}};
        return answer;
    }
    httplib::Headers headers;
    if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
    if (!idempotencyKey.empty()) headers.emplace("Idempotency-Key", idempotencyKey);
    httplib::Result result = method == "GET" ? http->Get(path, headers)
                                             : http->Post(path, headers, body ? body->dump() : "{}", "application/json");
    if (!result) {
        answer.error = {BackendError::ConnectionError, TransportText(result.error(), timeoutSeconds),
                        {{"request", request}}};
        return answer;
    }
    // With exceptions off, a body that is not JSON gives a discarded value, which is not an
    // object, and the checks below rely on that. An HTML error page therefore still yields an
    // error with its status.
    json parsed = json::parse(result->body, nullptr, false);
    if (result->status < 200 || result->status > 299) {
        std::string code = parsed.is_object() && parsed.value("error", json()).is_string()
                               ? parsed["error"].get<std::string>() : "";
        std::string message = parsed.is_object() && parsed.value("message", json()).is_string()
                                  ? parsed["message"].get<std::string>()
                                  : "The back-end answered with status " + std::to_string(result->status);
        answer.error = {ErrorCodeForStatus(result->status, code), message,
                        {{"request", request}, {"status", std::to_string(result->status)}}};
        if (!code.empty()) answer.error.details["error"] = code;
        return answer;
    }
    if (!parsed.is_object()) {
        answer.error = Malformed(request);
        return answer;
    }
    answer.ok = true;
    answer.body = std::move(parsed);
    return answer;
}

void HttpBackendClient::LoginWithCustomId(const std::string& customId, bool createAccount,
                                          ResultCallback<LoginResult> onResult, ErrorCallback onError) {
    Enqueue([this, customId, createAccount, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        const std::string request = "LoginWithCustomID";
        json body = {{"customId", customId}, {"createAccount", createAccount}};
        Answer answer = Call(request, "POST", "/v1/login", &body);
        // Both fields must be known to be strings before the get calls below, which would
        // otherwise throw on the worker thread.
        if (answer.ok && (!answer.body.value("playerId", json()).is_string() ||
                          !answer.body.value("sessionTicket", json()).is_string())) {
            answer.ok = false;
            answer.error = Malformed(request);
        }
        if (!answer.ok) return BackendAnswers::PostError(std::move(onError), answer.error);
        // Kept at once on the worker, so requests behind this one in the queue already carry it;
        // loggedIn follows only when the main thread runs the posted step.
        ticket = answer.body["sessionTicket"].get<std::string>();
        LoginResult result{answer.body["playerId"].get<std::string>(), answer.body.value("newlyCreated", false)};
        // Captures the shared session and not this, so it may run after the client is gone. The
        // session is set before onResult, so a handler can send requests straight away.
        MainThread::Post([session = session, result, onResult = std::move(onResult)] {
            session->loggedIn = true;
            session->playerId = result.playerId;
            if (onResult) onResult(result);
        });
    });
}

bool HttpBackendClient::IsClientLoggedIn() const { return session->loggedIn; }

std::string HttpBackendClient::PlayerId() const { return session->playerId; }

void HttpBackendClient::ChangeUserVirtualCurrency(const CurrencyChangeRequest& change,
                                                  ResultCallback<ModifyCurrencyResult> onResult,
                                                  ErrorCallback onError) {
    const std::string request = change.add ? "AddUserVirtualCurrency" : "SubtractUserVirtualCurrency";
    // Nothing is queued until a login has been delivered, so a request made right after
    // LoginWithCustomId, without waiting for its result, fails here.
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    // The job copies change and request, since the caller's references may be gone when it runs.
    // It is mutable so that the callbacks can be moved out.
    Enqueue([=, this, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        json body = {{"code", change.currency}, {"amount", change.amount}};
        Answer answer = Call(request, "POST", change.add ? "/v1/currency/add" : "/v1/currency/subtract", &body,
                             change.key);
        // A missing balance reads as null, which ToInt refuses, so it ends as a malformed answer
        // and not as a balance of 0.
        std::optional<int> balance = answer.ok ? ToInt(answer.body.value("balance", json())) : std::nullopt;
        if (answer.ok && !balance) answer = {false, {}, Malformed(request)};
        if (!answer.ok) return BackendAnswers::PostError(std::move(onError), answer.error);
        // The change is reported with its sign: subtracting 50 gives -50.
        BackendAnswers::PostResult(std::move(onResult), ModifyCurrencyResult{change.currency, *balance,
                                                                             change.add ? change.amount : -change.amount});
    });
}

void HttpBackendClient::AddUserVirtualCurrency(const std::string& currency, int amount,
                                               ResultCallback<ModifyCurrencyResult> onResult, ErrorCallback onError) {
    // The empty key means that no Idempotency-Key header is sent.
    ChangeUserVirtualCurrency({currency, amount, true, ""}, std::move(onResult), std::move(onError));
}

void HttpBackendClient::SubtractUserVirtualCurrency(const std::string& currency, int amount,
                                                    ResultCallback<ModifyCurrencyResult> onResult,
                                                    ErrorCallback onError) {
    ChangeUserVirtualCurrency({currency, amount, false, ""}, std::move(onResult), std::move(onError));
}

void HttpBackendClient::GetUserInventory(ResultCallback<InventoryResult> onResult, ErrorCallback onError) {
    const std::string request = "GetUserInventory";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    Enqueue([=, this, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        Answer answer = Call(request, "GET", "/v1/inventory", nullptr);
        InventoryResult result;
        // Without the table the result's virtualCurrency stays unset, which callers can tell from
        // an empty table sent by the back-end.
        if (answer.ok && answer.body.contains("virtualCurrency")) {
            const json& table = answer.body["virtualCurrency"];
            if (!table.is_object()) {
                answer = {false, {}, Malformed(request)};
            } else {
                result.virtualCurrency.emplace();
                for (auto it = table.begin(); it != table.end(); ++it) {
                    auto value = ToInt(it.value());
                    if (!value) {
                        answer = {false, {}, Malformed(request)};
                        // Assigning to answer has destroyed the body that table refers to, so the
                        // loop must end before the iterator is used again. One bad balance fails
                        // the whole request.
                        break;
                    }
                    (*result.virtualCurrency)[it.key()] = *value;
                }
            }
        }
        if (!answer.ok) return BackendAnswers::PostError(std::move(onError), answer.error);
        BackendAnswers::PostResult(std::move(onResult), std::move(result));
    });
}

void HttpBackendClient::GetUserData(const std::string& playerId, ResultCallback<UserDataResult> onResult,
                                    ErrorCallback onError) {
    const std::string request = "GetUserData";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    std::string path = "/v1/data";
    // Encoded, so an id with & or = in it stays one parameter.
    if (!playerId.empty()) path += "?playerId=" + httplib::detail::encode_query_param(playerId);
    Enqueue([=, this, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        Answer answer = Call(request, "GET", path, nullptr);
        UserDataResult result;
        if (answer.ok && answer.body.contains("data")) {
            const json& data = answer.body["data"];
            if (!data.is_object()) answer = {false, {}, Malformed(request)};
            for (auto it = data.begin(); answer.ok && it != data.end(); ++it) {
                if (!it.value().is_object() || !it.value().value("value", json()).is_string()) {
                    answer = {false, {}, Malformed(request)};
                    break;
                }
                // Created with the first record, so an empty data object leaves result.data unset,
                // unlike an empty table in GetUserInventory.
                if (!result.data) result.data.emplace();
                (*result.data)[it.key()] = UserDataRecord{it.value()["value"].get<std::string>()};
            }
        }
        if (!answer.ok) return BackendAnswers::PostError(std::move(onError), answer.error);
        BackendAnswers::PostResult(std::move(onResult), std::move(result));
    });
}

void HttpBackendClient::UpdateUserData(const std::map<std::string, std::string>& data,
                                       ResultCallback<UpdateUserDataResult> onResult, ErrorCallback onError) {
    const std::string request = "UpdateUserData";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    Enqueue([=, this, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        json body = {{"data", data}};
        Answer answer = Call(request, "POST", "/v1/data", &body);
        if (!answer.ok) return BackendAnswers::PostError(std::move(onError), answer.error);
        BackendAnswers::PostResult(std::move(onResult), UpdateUserDataResult{});
    });
}

void HttpBackendClient::DailyRequest(const DailyCall& call, ResultCallback<std::string> onResult,
                                     ErrorCallback onError) {
    const std::string request = "Daily";
    if (!session->loggedIn)
        return BackendAnswers::PostError(std::move(onError), BackendAnswers::NotLoggedInError(request));
    if (!IsDailyPath(call.path) || (call.method != "GET" && call.method != "POST"))
        return BackendAnswers::PostError(std::move(onError),
                                         {BackendError::InvalidParams, "Not a daily deal request", {{"request", request}}});
    Enqueue([=, this, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        // Bad text gives a discarded value here instead of a throw, and the test below turns it
        // into InvalidParams. The body of a GET is ignored.
        const json body = call.method == "POST" ? json::parse(call.body, nullptr, false) : json();
        if (call.method == "POST" && !body.is_object())
            return BackendAnswers::PostError(std::move(onError), {BackendError::InvalidParams,
                                                                  "The daily deal request's body is not JSON",
                                                                  {{"request", request}}});
        Answer answer = Call(request, call.method, call.path, call.method == "POST" ? &body : nullptr);
        if (!answer.ok) return BackendAnswers::PostError(std::move(onError), answer.error);
        // The text is the parsed answer written out again, so spacing and key order may differ
        // from what the back-end sent.
        BackendAnswers::PostResult(std::move(onResult), answer.body.dump());
    });
}

void HttpBackendClient::PostEvent(const std::string& name) {
    // Events have no callbacks: before login they are dropped without a log line, and later
    // failures are only logged.
    if (!session->loggedIn) return;
    Enqueue([this, name] {
        json body = {{"name", name}};
        Answer answer = Call("PostEvent", "POST", "/v1/events", &body);
        if (!answer.ok) Log::Error("Analytics: could not send " + name + " to the back-end: " + answer.error.message);
    });
}
