/*
 * Checks deferred routes of HttpServer with a single worker. Three clients post bodies whose
 * handler parks its Later in a shared list, so their requests stay open while other calls are made
 * and answered; another thread then finishes them. The mutex guards that list and the count of
 * answers, which the server's callbacks and the test share.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "backend/server/HttpServer.h"

namespace {
struct Waiting {
    std::string body;
    HttpServer::Later later;
};
}  // namespace

// A deferred route is answered from whatever thread finishes its work, and a
// request waiting for that holds no worker; an answer given at once, a handler
// that throws and an answer given twice are each answered once.
TEST(HttpServerDeferred, AnswersComeFromAnyThreadAndWaitingHoldsNoWorker) {
    HttpServer server(HttpLimits{}, 1, 2);  // one worker
    std::mutex mutex;
    std::vector<Waiting> waiting;
    int answered = 0;
    server.RouteDeferred("POST", "/later", [&](const HttpRequest& req, HttpResponse& res, HttpServer::Later later) {
        if (req.body == "now") {
            res.status = 202;
            res.set_content("at once", "text/plain");
            // A null function sends the response as the handler filled it: 202 with "at once".
            return later(nullptr);
        }
        if (req.body == "throw") throw std::runtime_error("refused");
        if (req.body == "twice") {
            later([](HttpResponse& r) { r.set_content("first", "text/plain"); });
            return later([](HttpResponse& r) { r.set_content("second", "text/plain"); });
        }
        std::lock_guard lock(mutex);
        // Returning without an answer leaves the request open; calling the stored Later is what
        // ends it.
        waiting.push_back({req.body, std::move(later)});
    });
    server.Route("GET", "/worker", [](const HttpRequest&, HttpResponse& res) { res.set_content("worker", "text/plain"); });
    server.OnAnswered([&](const HttpRequest&, const HttpResponse&) {
        std::lock_guard lock(mutex);
        ++answered;
    });
    const int port = server.Listen("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.Run(); });

    constexpr int kWaiting = 3;  // more than the workers
    std::vector<std::string> got(kWaiting);
    std::vector<std::thread> clients;
    for (int i = 0; i < kWaiting; ++i)
        clients.emplace_back([&, i] {
            httplib::Client http("127.0.0.1", port);
            http.set_read_timeout(60, 0);
            auto res = http.Post("/later", "wait-" + std::to_string(i), "text/plain");
            if (res) got[static_cast<size_t>(i)] = std::to_string(res->status) + " " + res->body;
        });
    // Waits up to 6000 x 10 ms = 60 s until all three requests are parked, so the call to /worker
    // really meets a server with more open requests than workers.
    for (int i = 0; i < 6000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (waiting.size() == kWaiting) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(60, 0);
    auto worker = http.Get("/worker");
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->body, "worker");

    const struct {
        const char* body;
        int status;
        const char* answer;
    } atOnce[] = {{"now", 202, "at once"}, {"throw", 500, ""}, {"twice", 200, "first"}};
    for (const auto& c : atOnce) {
        auto res = http.Post("/later", c.body, "text/plain");
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.body;
        EXPECT_EQ(res->body, c.answer) << c.body;
    }

    std::thread([&] {
        std::lock_guard lock(mutex);
        // The mutex is held during these calls and OnAnswered locks it too, so that hook must not
        // run inside later() on this thread.
        for (auto& w : waiting) w.later([body = w.body](HttpResponse& r) { r.set_content("answer to " + body, "text/plain"); });
    }).join();
    for (auto& c : clients) c.join();
    for (int i = 0; i < kWaiting; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], "200 answer to wait-" + std::to_string(i));
    {
        std::lock_guard lock(mutex);
        // 3 parked + 1 to /worker + 3 in atOnce = 7: the throwing handler counts, and the one
        // answering twice counts once.
        EXPECT_EQ(answered, kWaiting + 1 + 3);
    }
    server.Stop();
    serving.join();
}
