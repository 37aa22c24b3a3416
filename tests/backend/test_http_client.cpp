/*
 * Runs HttpBackendClient against a real server process and against servers that are down, silent
 * or answer HTML. Each call hands over the callbacks of an Outcome; DrainUntil then runs the
 * queued answers on the test's thread until the Outcome has counted them. A second callback would
 * only show up in a drain, so the tests drain once more before they compare counts. The fixture
 * clears that queue around each test, as callbacks left in it would point at locals that are gone.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include "ServerHarness.h"
#include "platform/MainThread.h"
#include "platform/ScratchFolder.h"
#include "services/HttpBackendClient.h"

using nlohmann::json;

namespace {
// What one request answered, and how often.
template <class T>
struct Outcome {
    int answers = 0;
    std::optional<T> result;
    std::optional<BackendError> error;
    // The callback keeps a pointer to this Outcome, so the Outcome must stay where it is until the
    // answer has come or the queue is cleared.
    ResultCallback<T> OnResult() {
        return [this](const T& value) {
            ++answers;
            result = value;
        };
    }
    ErrorCallback OnError() {
        return [this](const BackendError& e) {
            ++answers;
            error = e;
        };
    }
};

// Drains the main thread until pred holds (answers come from the client's thread).
bool DrainUntil(const std::function<bool()>& pred, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more drain after success runs whatever was queued meanwhile, so a second answer to the
    // same request raises answers to 2 and is caught.
    MainThread::Drain();
    return true;
}

// A port on which something listens but never answers.
class SilentListener {
public:
    // The address has port 0, so the system picks a free one and getsockname reads it back.
    // Nothing accepts: the kernel completes connections from the backlog, so a client connects,
    // sends and then waits for its timeout.
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 16);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        port = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    int fd = -1;
    int port = 0;
};

// An in-process HTTP server answering every call with a fixed status and body.
class FixedAnswerServer {
public:
    FixedAnswerServer(int status, std::string body) {
        auto answer = [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "text/html");
        };
        server.Get(".*", answer);
        server.Post(".*", answer);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~FixedAnswerServer() {
        // stop() makes listen_after_bind return; without it the join would wait forever, and
        // destroying a joinable thread ends the program.
        server.stop();
        thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { MainThread::Clear(); }
    void TearDown() override { MainThread::Clear(); }
    ScratchFolder dir;
};
}  // namespace

TEST_F(HttpClientTest, EveryRequestAnswersOnceOnTheMainThreadWithTheServersValues) {
    ServerProcess server(dir.path, "sqlite:" + (dir / "s.sqlite").string(), {{"startingBalance", 10}});
    ASSERT_TRUE(server.Start()) << server.Log();
    HttpBackendClient client(server.Url(), 5);
    Outcome<ModifyCurrencyResult> early;
    client.AddUserVirtualCurrency("GD", 5, early.OnResult(), early.OnError());
    ASSERT_TRUE(DrainUntil([&] { return early.answers > 0; }));
    EXPECT_EQ(early.error->code, BackendError::NotLoggedIn);

    Outcome<LoginResult> login;
    client.LoginWithCustomId("device-1", true, login.OnResult(), login.OnError());
    // No drain has run yet, so a login that is only under way must not count as logged in.
    EXPECT_FALSE(client.IsClientLoggedIn());
    ASSERT_TRUE(DrainUntil([&] { return login.answers > 0; }));
    ASSERT_TRUE(login.result) << login.error->ErrorReport();
    EXPECT_TRUE(login.result->newlyCreated);
    EXPECT_TRUE(client.IsClientLoggedIn());
    EXPECT_EQ(client.PlayerId(), login.result->playerId);

    Outcome<ModifyCurrencyResult> add, subtract, unknown, repeat;
    Outcome<InventoryResult> inventory;
    Outcome<UpdateUserDataResult> update;
    Outcome<UserDataResult> data, before;
    // These requests go out without waiting for one another. The expected values need them to be
    // handled in call order: the first read must miss the later update, and each balance builds on
    // the one before.
    client.GetUserData("", before.OnResult(), before.OnError());
    client.AddUserVirtualCurrency("GD", 100, add.OnResult(), add.OnError());
    // Starting from 10 the balance goes 10 + 100 = 110, then 110 - 300 = -190; the repeated fee
    // would make it -490 if it were applied again.
    client.ChangeUserVirtualCurrency({"GD", 300, false, "fee-1"}, subtract.OnResult(), subtract.OnError());
    client.ChangeUserVirtualCurrency({"GD", 300, false, "fee-1"}, repeat.OnResult(), repeat.OnError());
    client.AddUserVirtualCurrency("XX", 1, unknown.OnResult(), unknown.OnError());
    client.GetUserInventory(inventory.OnResult(), inventory.OnError());
    client.UpdateUserData({{"DailyBonus", "23"}}, update.OnResult(), update.OnError());
    client.GetUserData(login.result->playerId, data.OnResult(), data.OnError());
    // Only the last request is waited for; the loop below then shows that the earlier ones it
    // lists were answered by that time.
    ASSERT_TRUE(DrainUntil([&] { return data.answers > 0; }));
    for (int answers : {before.answers, add.answers, subtract.answers, unknown.answers, inventory.answers,
                        update.answers, data.answers})
        EXPECT_EQ(answers, 1);
    EXPECT_FALSE(before.result->data.has_value());  // an account without data
    EXPECT_EQ(add.result->balance, 110);
    EXPECT_EQ(subtract.result->balance, -190);
    EXPECT_EQ(repeat.result->balance, -190);  // the key went with the request: applied once
    EXPECT_EQ(unknown.error->code, BackendError::InvalidParams);
    EXPECT_NE(unknown.error->ErrorReport().find("Unknown currency code"), std::string::npos);
    EXPECT_EQ(inventory.result->virtualCurrency, (std::map<std::string, int>{{"GD", -190}}));
    EXPECT_TRUE(update.result);
    ASSERT_TRUE(data.result && data.result->data);
    EXPECT_EQ(data.result->data->at("DailyBonus").value, "23");

    Outcome<UserDataResult> other;
    client.GetUserData("SOMEONE-ELSE", other.OnResult(), other.OnError());
    ASSERT_TRUE(DrainUntil([&] { return other.answers > 0; }));
    EXPECT_NE(other.error->ErrorReport().find("status: 403"), std::string::npos);
}

TEST_F(HttpClientTest, AServerThatIsDownSilentOrTalkingNonsenseGivesAnErrorWithItsReport) {
    SilentListener silent;
    FixedAnswerServer garbage(200, "<html>hello</html>");
    FixedAnswerServer broken(500, "<html>oops</html>");
    int downPort = 0;
    {
        // The listener closes at the end of this block, which leaves a port number where nothing
        // listens, so connecting is refused.
        SilentListener closed;
        downPort = closed.port;
    }
    struct Case {
        std::string url;
        int code;
        std::string report;
    };
    // Both HTML servers give ServiceUnavailable, even the one with status 200, so the code can't
    // tell them apart; the expected piece of the report does.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(downPort), BackendError::ConnectionError, "Cannot reach the back-end"},
        {"http://127.0.0.1:" + std::to_string(silent.port), BackendError::ConnectionError,
         "did not answer within 1 s"},
        {garbage.Url(), BackendError::ServiceUnavailable, "not the expected JSON"},
        {broken.Url(), BackendError::ServiceUnavailable, "status 500"},
    };
    for (const Case& c : cases) {
        // The 1 is the timeout in seconds that the silent server's report quotes; it also keeps
        // that case well within DrainUntil's 20 s.
        HttpBackendClient client(c.url, 1);
        Outcome<LoginResult> login;
        client.LoginWithCustomId("device-1", true, login.OnResult(), login.OnError());
        ASSERT_TRUE(DrainUntil([&] { return login.answers > 0; })) << c.url;
        ASSERT_TRUE(login.error) << c.url;
        EXPECT_EQ(login.error->code, c.code) << c.url;
        const std::string report = login.error->ErrorReport();
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
        EXPECT_NE(report.find("request: LoginWithCustomID"), std::string::npos) << report;
        EXPECT_FALSE(client.IsClientLoggedIn());
        MainThread::Drain();
        EXPECT_EQ(login.answers, 1);
    }
}
