/*
 * Checks that a currency change sent with a key is made once and that its repeats get the first
 * result. The store tests run against each store named in the suites further down; one of them
 * also closes and reopens its store to see which keys last. Two threaded tests race repeats
 * against one shared store and compare their counts with the final balance. The last test sends
 * such repeats to a server process through the HTTP header.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <thread>

#include "ServerFixture.h"
#include "backend/OpenServerStore.h"
#include "backend/SqliteBackendStore.h"

using nlohmann::json;

namespace {
// Keyed currency changes in every store: the server's two and the app's embedded one.
class IdempotentChangeTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        scratch = std::make_unique<ScratchStore>(GetParam(), dir.path);
        ASSERT_FALSE(scratch->Address().empty()) << scratch->Why();
        store = Open();
        ASSERT_NE(store, nullptr) << why;
    }
    // Calling this again opens the same data, as the file or address stays the same for the whole
    // test. New accounts start at 500, and a key lasts 86400 s unless the caller says otherwise.
    std::unique_ptr<BackendStore> Open(int64_t keySeconds = 24 * 3600) {
        BackendStoreSettings settings{"GD", 500, 0, keySeconds};
        if (GetParam() == "embedded") return std::make_unique<SqliteBackendStore>(dir / "embedded.sqlite", settings);
        return OpenServerStore(scratch->Address(), settings, why, 8);
    }
    std::string NewPlayer(const std::string& customId) {
        auto login = store->LoginWithCustomId(customId, true);
        EXPECT_TRUE(login.Ok()) << login.error.message;
        return login.Ok() ? login.value->playerId : "";
    }
    int64_t Balance(const std::string& player) {
        auto balances = store->GetBalances(player);
        // INT64_MIN stands for a failed read: no balance expected here equals it, so the caller's
        // comparison fails as well.
        return balances.Ok() ? balances.value->at("GD") : INT64_MIN;
    }

    // Members are destroyed in reverse order, so the store closes before its scratch storage and
    // the folder go. Keep the folder first.
    ScratchFolder dir;
    std::unique_ptr<ScratchStore> scratch;
    std::unique_ptr<BackendStore> store;
    std::string why;
};

// One call and its expected outcome. For a refused step only the error is compared; balance and
// replayed are ignored.
struct Step {
    std::string key;
    bool add;
    int64_t amount;
    std::string currency;
    StoreErrorCode error;  // None: succeeds
    int64_t balance;       // the answer's balance
    bool replayed;
};
}  // namespace

TEST_P(IdempotentChangeTest, AKeyMakesItsChangeOnceAndAnswersItsFirstResultAgain) {
    const std::string player = NewPlayer("device-1");
    const std::string longKey(129, 'k');
    const StoreErrorCode ok = StoreErrorCode::None;
    // A key is tied to amount, direction and currency, so changing one of them under fee-1 gives
    // KeyReused. 128 characters are accepted and 129 refused. The key with a nul needs its length
    // of 7, since a plain literal would end at "nul". Adding INT64_MAX to 820 would overflow and
    // is refused, which leaves "big" free for the step after it.
    const std::vector<Step> steps = {
        {"fee-1", false, 100, "GD", ok, 400, false},
        {"fee-1", false, 100, "GD", ok, 400, true},
        {"prize-1", true, 400, "GD", ok, 800, false},
        {"fee-1", false, 100, "GD", ok, 400, true},  // the first result, though the balance moved on
        {"prize-1", true, 400, "GD", ok, 800, true},
        {"fee-1", false, 99, "GD", StoreErrorCode::KeyReused, 0, false},
        {"fee-1", true, 100, "GD", StoreErrorCode::KeyReused, 0, false},
        {"fee-1", false, 100, "XX", StoreErrorCode::KeyReused, 0, false},
        {"", true, 10, "GD", ok, 810, false},  // without a key every call counts
        {"", true, 10, "GD", ok, 820, false},
        {"two words", true, 1, "GD", StoreErrorCode::InvalidArgument, 0, false},
        {longKey, true, 1, "GD", StoreErrorCode::InvalidArgument, 0, false},
        {std::string("nul\0key", 7), true, 1, "GD", StoreErrorCode::InvalidArgument, 0, false},
        {"big", true, INT64_MAX, "GD", StoreErrorCode::OutOfRange, 0, false},
        {"big", true, 1, "GD", ok, 821, false},  // a refused change did not take its key
        {std::string(128, 'k'), true, 1, "GD", ok, 822, false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        auto changed = store->ChangeCurrency(player, {s.currency, s.amount, s.add, s.key});
        EXPECT_EQ(changed.error.code, s.error) << "step " << i << ": " << changed.error.message;
        if (s.error != ok) continue;
        ASSERT_TRUE(changed.Ok()) << "step " << i;
        EXPECT_EQ(changed.value->balance, s.balance) << "step " << i;
        EXPECT_EQ(changed.value->replayed, s.replayed) << "step " << i;
    }
    // Six changes were applied, -100 + 400 + 10 + 10 + 1 + 1 = 322 on top of 500; replays and
    // refusals added nothing.
    EXPECT_EQ(Balance(player), 822);

    // Keys belong to one player; an unknown player takes none.
    const std::string other = NewPlayer("device-2");
    EXPECT_EQ(store->ChangeCurrency(other, {"GD", 100, false, "fee-1"}).value->balance, 400);
    EXPECT_EQ(store->ChangeCurrency("NOBODY", {"GD", 1, true, "k"}).error.code, StoreErrorCode::AccountNotFound);

    // Remembered across a restart; forgotten once they are older than the setting.
    store.reset();
    store = Open();
    ASSERT_NE(store, nullptr) << why;
    EXPECT_TRUE(store->ChangeCurrency(player, {"GD", 400, true, "prize-1"}).value->replayed);
    EXPECT_EQ(Balance(player), 822);
    store.reset();
    // With a lifetime of 0 s the stored prize-1 counts as too old, so the same request is a new
    // change: 822 + 400 = 1222.
    store = Open(0);
    ASSERT_NE(store, nullptr) << why;
    auto again = store->ChangeCurrency(player, {"GD", 400, true, "prize-1"});
    ASSERT_TRUE(again.Ok()) << again.error.message;
    EXPECT_FALSE(again.value->replayed);
    EXPECT_EQ(again.value->balance, 1222);
}

// The server's stores serve many threads at once (the embedded one has one caller).
class ConcurrentIdempotentChangeTest : public IdempotentChangeTest {};

// 8 threads each send the same 25 keys, 200 calls in all. For each key one call gets there first
// and the other 7 must see a replay, so 25 changes of 3 bring 500 to 575.
TEST_P(ConcurrentIdempotentChangeTest, ConcurrentRepeatsOfOneKeyApplyItOnce) {
    const std::string player = NewPlayer("device-1");
    std::atomic<int> applied{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 25; ++k) {
                auto changed = store->ChangeCurrency(player, {"GD", 3, true, "key-" + std::to_string(k)});
                if (!changed.Ok()) ++failures;
                else if (!changed.value->replayed) ++applied;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(applied, 25);
    EXPECT_EQ(Balance(player), 500 + 25 * 3);
}

// One key sent at once with two amounts (and repeated): whichever comes first is made,
// its repeats answer its result, the other amount is refused as a reused key.
TEST_P(ConcurrentIdempotentChangeTest, AKeySentAtOnceWithTwoAmountsMakesOneAndRefusesTheOther) {
    const std::string player = NewPlayer("device-1");
    constexpr int kKeys = 40;
    // Atomics can't be copied or moved, so the vector gets its full size at once and must not grow
    // while threads count in it.
    std::vector<std::array<std::atomic<int>, 3>> outcome(kKeys);  // per key: made with 3, made with 4, refused
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const int64_t amount = t % 2 ? 4 : 3;
            for (int k = 0; k < kKeys; ++k) {
                auto changed = store->ChangeCurrency(player, {"GD", amount, true, "key-" + std::to_string(k)});
                // amount - 3 picks the counter: 0 for the amount 3, 1 for 4. Replays are counted
                // nowhere. Four threads send each amount, so of a key's 8 calls 1 is made, 3 are
                // replays and 4 are refused.
                if (changed.error.code == StoreErrorCode::KeyReused) ++outcome[k][2];
                else if (!changed.Ok()) ++failures;
                else if (!changed.value->replayed) ++outcome[k][amount - 3];
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    int64_t expected = 500;
    for (int k = 0; k < kKeys; ++k) {
        EXPECT_EQ(outcome[k][0] + outcome[k][1], 1) << "key " << k;
        EXPECT_EQ(outcome[k][2], 4) << "key " << k << ": the four calls with the other amount";
        // Which amount wins may vary from run to run, so the expected balance is built from the
        // counters; it lies between 620 and 660.
        expected += outcome[k][0] ? 3 : 4;
    }
    EXPECT_EQ(Balance(player), expected);
}

// The parameter also ends the test's name, so a failure shows its store. gtest takes only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Stores, IdempotentChangeTest, ::testing::Values("sqlite", "postgresql", "embedded"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Stores, ConcurrentIdempotentChangeTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Over HTTP: the Idempotency-Key header of /v1/currency/add and /subtract.
TEST(IdempotencyKeyHeader, RepeatsAnswerTheFirstResultAndBadKeysAreRefused) {
    ScratchFolder dir;
    ServerProcess server(dir.path, "sqlite:" + (dir / "server.sqlite").string(), json{{"startingBalance", 1000}});
    ASSERT_TRUE(server.Start()) << server.Log();
    ApiClient api(server.Port());
    ApiAnswer login = api.Login("device-1");
    ASSERT_EQ(login.status, 200);
    const std::string ticket = login.body["sessionTicket"];
    struct Case {
        std::string path;
        int amount;
        std::optional<std::string> key;
        int status;
        std::string body;  // the answer, or its error code
        bool replayed;
    };
    // From 1000: - 100 = 900, + 400 = 1300, then + 5 twice = 1310. The third fee-1 still answers
    // 900, the result kept for its key. For status 200 the whole body is compared, otherwise only
    // its error code.
    const std::vector<Case> cases = {
        {"/v1/currency/subtract", 100, "fee-1", 200, R"({"code": "GD", "balance": 900})", false},
        {"/v1/currency/subtract", 100, "fee-1", 200, R"({"code": "GD", "balance": 900})", true},
        {"/v1/currency/add", 400, "prize-1", 200, R"({"code": "GD", "balance": 1300})", false},
        {"/v1/currency/subtract", 100, "fee-1", 200, R"({"code": "GD", "balance": 900})", true},
        {"/v1/currency/add", 100, "fee-1", 422, "IdempotencyKeyReused", false},
        {"/v1/currency/subtract", 101, "fee-1", 422, "IdempotencyKeyReused", false},
        {"/v1/currency/add", 5, "two words", 400, "InvalidParams", false},
        {"/v1/currency/add", 5, std::string(129, 'k'), 400, "InvalidParams", false},
        {"/v1/currency/add", 5, std::nullopt, 200, R"({"code": "GD", "balance": 1305})", false},
        {"/v1/currency/add", 5, std::nullopt, 200, R"({"code": "GD", "balance": 1310})", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        httplib::Headers headers{{"Authorization", "Bearer " + ticket}};
        if (c.key) headers.emplace("Idempotency-Key", *c.key);
        auto res = api.Raw().Post(c.path, headers, json{{"code", "GD"}, {"amount", c.amount}}.dump(), "application/json");
        ASSERT_TRUE(res) << "case " << i;
        EXPECT_EQ(res->status, c.status) << "case " << i << ": " << res->body;
        json body = json::parse(res->body, nullptr, false);
        if (c.status == 200)
            EXPECT_EQ(body, json::parse(c.body)) << "case " << i;
        else
            EXPECT_EQ(body.value("error", ""), c.body) << "case " << i;
        // get_header_value gives an empty string for a missing header, so first answers and
        // refusals must not say they are replays.
        EXPECT_EQ(res->get_header_value("Idempotent-Replayed"), c.replayed ? "true" : "") << "case " << i;
    }
    EXPECT_EQ(api.Get("/v1/inventory", ticket).body["virtualCurrency"]["GD"], 1310);
}
