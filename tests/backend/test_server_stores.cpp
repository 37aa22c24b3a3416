/*
 * Holds SQLite and PostgreSQL to the same expectations by calling ServerStore directly, without
 * HTTP. For each test the fixture makes a scratch store, opens it and hands out fresh accounts
 * that start with 500 GD, the base of the sums below. The tests cover single calls and their
 * errors, reopening, many threads on one account, answers by callback, and simultaneous changes of
 * which some must fail.
 */
#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <thread>

#include "ServerFixture.h"
#include "backend/OpenServerStore.h"
#include "backend/SecureRandom.h"

namespace {
// Each store kind answers the same way; PostgreSQL runs in a scratch server.
class ServerStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    // A failed ASSERT here makes gtest skip the test body, so tests can use store without checking
    // it.
    void SetUp() override {
        scratch = std::make_unique<ScratchStore>(GetParam(), dir.path);
        ASSERT_FALSE(scratch->Address().empty()) << scratch->Why();
        store = Open();
        ASSERT_NE(store, nullptr) << why;
    }
    // Can be called again for the same address, which is how a test reopens its data. On failure
    // the reason is left in why.
    std::unique_ptr<ServerStore> Open() { return OpenServerStore(scratch->Address(), {"GD", 500}, why, 8); }
    std::string NewPlayer(const std::string& customId) {
        auto login = store->LoginWithCustomId(customId, true);
        EXPECT_TRUE(login.Ok()) << login.error.message;
        return login.Ok() ? login.value->playerId : "";
    }

    // Members are destroyed in reverse order: the store closes before the scratch database goes,
    // and the folder goes after both.
    ScratchFolder dir;
    std::unique_ptr<ScratchStore> scratch;
    std::unique_ptr<ServerStore> store;
    std::string why;
};
}  // namespace

TEST_P(ServerStoreTest, AccountsSessionsCoinsAndDataBehaveAlikeInEveryStore) {
    auto created = store->LoginWithCustomId("device-1", true);
    ASSERT_TRUE(created.Ok()) << created.error.message;
    EXPECT_TRUE(created.value->newlyCreated);
    const std::string player = created.value->playerId;
    // The second argument says whether a missing account is created: with false a known id gives
    // the same player and an unknown one AccountNotFound.
    EXPECT_EQ(store->LoginWithCustomId("device-1", false).value->playerId, player);
    EXPECT_EQ(store->LoginWithCustomId("device-2", false).error.code, StoreErrorCode::AccountNotFound);
    // A quote and SQL inside an id must be taken as plain text; the calls below still need the
    // accounts.
    EXPECT_EQ(store->LoginWithCustomId("'; DROP TABLE accounts; --", true).value->newlyCreated, true);

    const std::string hash = Sha256Hex("ticket");
    // The store is given a hash and not the ticket itself. The expiry does not fit a signed 32-bit
    // integer, so a narrower column would show up below.
    auto opened = store->OpenSession("device-1", false, hash, 4'000'000'000);
    ASSERT_TRUE(opened.Ok()) << opened.error.message;
    EXPECT_FALSE(opened.value->newlyCreated);
    auto session = store->FindSession(hash);
    // Two levels: the outer value says that the lookup worked, the inner one whether a session was
    // found. An unknown hash is therefore not an error.
    ASSERT_TRUE(session.Ok() && *session.value);
    EXPECT_EQ((*session.value)->playerId, player);
    EXPECT_EQ((*session.value)->expiresAt, 4'000'000'000);
    EXPECT_FALSE(*store->FindSession(Sha256Hex("other")).value);
    EXPECT_EQ(store->OpenSession("device-9", false, Sha256Hex("t9"), 1).error.code, StoreErrorCode::AccountNotFound);

    EXPECT_EQ(store->GetBalances(player).value, (std::map<std::string, int64_t>{{"GD", 500}}));
    EXPECT_EQ(*store->AddCurrency(player, "GD", 250).value, 750);
    // 750 - 1000 = -250: a balance may go below zero.
    EXPECT_EQ(*store->SubtractCurrency(player, "GD", 1000).value, -250);
    EXPECT_EQ(store->AddCurrency("NOBODY", "GD", 1).error.code, StoreErrorCode::AccountNotFound);
    EXPECT_EQ(store->AddCurrency(player, "GD", -1).error.code, StoreErrorCode::InvalidArgument);
    // -250 + INT64_MAX still fits and leaves room for exactly 250 more, so adding 251 is the
    // smallest refusal.
    EXPECT_EQ(*store->AddCurrency(player, "GD", INT64_MAX).value, INT64_MAX - 250);
    EXPECT_EQ(store->AddCurrency(player, "GD", 251).error.code, StoreErrorCode::OutOfRange);
    EXPECT_EQ(store->GetBalances(player).value->at("GD"), INT64_MAX - 250);  // a refused change changes nothing
    EXPECT_EQ(store->GetBalances("NOBODY").error.code, StoreErrorCode::AccountNotFound);

    // A player without data gives an empty optional rather than an empty map.
    EXPECT_FALSE(store->GetPlayerData(player).value->has_value());
    EXPECT_EQ(*store->UpdatePlayerData(player, {{"DailyBonus", "23"}}).value, 1);
    EXPECT_EQ(*store->UpdatePlayerData(player, {{"DailyBonus", "24"}, {"K", "V"}}).value, 2);
    EXPECT_EQ(**store->GetPlayerData(player).value,
              (std::map<std::string, std::string>{{"DailyBonus", "24"}, {"K", "V"}}));
    EXPECT_EQ(store->UpdatePlayerData("NOBODY", {{"K", "V"}}).error.code, StoreErrorCode::AccountNotFound);

    // Reset first: assigning from Open() alone would open the second store while the first was
    // still open.
    store.reset();  // everything acknowledged is there when the store is opened again
    store = Open();
    ASSERT_NE(store, nullptr) << why;
    EXPECT_EQ(store->GetBalances(player).value->at("GD"), INT64_MAX - 250);
    EXPECT_TRUE(*store->FindSession(hash).value);
}

TEST_P(ServerStoreTest, ConcurrentChangesOnOneAccountAddUpExactly) {
    const std::string player = NewPlayer("device-1");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Even threads add 3 and odd ones subtract 1, four of each.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                bool ok = (t % 2 == 0 ? store->AddCurrency(player, "GD", 3) : store->SubtractCurrency(player, "GD", 1))
                              .Ok();
                if (!ok) ++failures;
                // At i = 0, 50, 100 and 150 a new account is created, mixing other writes with the
                // changes.
                if (i % 50 == 0) store->LoginWithCustomId("device-" + std::to_string(t) + "-" + std::to_string(i), true);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // 500 + 2400 - 800 = 2100.
    EXPECT_EQ(store->GetBalances(player).value->at("GD"), 500 + 4 * 200 * 3 - 4 * 200);
}

// A change answered through a callback gives what the waited-for call gives, for
// every outcome; one refused before any store work is answered at once.
TEST_P(ServerStoreTest, AChangeAnsweredByCallbackGivesWhatTheWaitedCallGives) {
    // Both accounts start alike and go through the same cases, one by the waited call and one by
    // callback. Changes build up from case to case, so the order of the rows matters. Both use
    // "key-1", which must therefore count separately for each player.
    const std::string waited = NewPlayer("device-waited"), called = NewPlayer("device-called");
    struct Case {
        const char* what;
        bool nobody;  // on an account that does not exist
        CurrencyChange change;
    };
    const std::vector<Case> cases = {
        {"an addition", false, {"GD", 250, true, ""}},
        {"a subtraction below zero", false, {"GD", 1000, false, ""}},
        {"no such account", true, {"GD", 1, true, ""}},
        {"a negative amount", false, {"GD", -1, true, ""}},
        {"a bad key", false, {"GD", 1, true, "two words"}},
        {"a first keyed change", false, {"GD", 5, true, "key-1"}},
        {"its repeat", false, {"GD", 5, true, "key-1"}},
        {"its key reused", false, {"GD", 6, true, "key-1"}},
        {"past the 64-bit range", false, {"GD", INT64_MAX, true, ""}},
        {"another currency", false, {"XP", 7, true, ""}},
    };
    for (const Case& c : cases) {
        const auto want = store->ChangeCurrency(c.nobody ? "NOBODY" : waited, c.change);
        // A promise cannot be copied, but a lambda holding a shared_ptr to it can. The shared_ptr
        // also keeps the promise alive for a late answer if the test has already left on a failed
        // ASSERT.
        auto answer = std::make_shared<std::promise<StoreResult<CurrencyChangeResult>>>();
        auto got = answer->get_future();
        store->ChangeCurrencyThen(c.nobody ? "NOBODY" : called, c.change,
                                  [answer](StoreResult<CurrencyChangeResult> r) { answer->set_value(std::move(r)); });
        if (want.error.code == StoreErrorCode::InvalidArgument) {
            // A wait of zero only polls, so the answer must have been given before
            // ChangeCurrencyThen returned.
            EXPECT_EQ(got.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.what;
        }
        // The limit turns a callback that does not come into a failure instead of a hang.
        ASSERT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.what;
        const auto result = got.get();
        EXPECT_EQ(result.error.code, want.error.code) << c.what;
        EXPECT_EQ(result.error.message, want.error.message) << c.what;
        ASSERT_EQ(result.Ok(), want.Ok()) << c.what;
        if (want.Ok()) {
            EXPECT_EQ(result.value->balance, want.value->balance) << c.what;
            EXPECT_EQ(result.value->replayed, want.value->replayed) << c.what;
        }
    }
    EXPECT_EQ(store->GetBalances(called).value, store->GetBalances(waited).value);
}

// gtest applies this to the whole suite, including the test defined after it. The lambda names the
// runs after the store kind.
INSTANTIATE_TEST_SUITE_P(Stores, ServerStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Changes made at the same moment are committed together; one that fails (no
// account, out of range) fails alone and the rest are made as if one by one.
TEST_P(ServerStoreTest, ChangesCommittedTogetherFailAloneAndAddUpExactly) {
    std::vector<std::string> players;
    for (int p = 0; p < 6; ++p) players.push_back(NewPlayer("device-" + std::to_string(p)));
    const std::string full = NewPlayer("full");
    // 500 + (INT64_MAX - 500) puts this account exactly at the maximum, so an addition of 1000
    // must be refused.
    ASSERT_TRUE(store->AddCurrency(full, "GD", INT64_MAX - 500).Ok());
    constexpr int kThreads = 12, kRounds = 60;
    std::atomic<int> ready{0}, wrong{0}, refusedAlone{0}, replayed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads wait for one another so that their changes overlap from the first round.
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                const std::string& player = players[static_cast<size_t>((t + i) % 6)];
                if (t == 0) {  // no such account
                    refusedAlone += store->AddCurrency("NOBODY", "GD", 1).error.code == StoreErrorCode::AccountNotFound;
                } else if (t == 1) {  // past the 64-bit range
                    refusedAlone += store->AddCurrency(full, "GD", 1000).error.code == StoreErrorCode::OutOfRange;
                } else if (t < 6) {  // keyed: each key sent twice, applied once
                    // i / 2 gives rounds 0 and 1 the same key, rounds 2 and 3 the next, and so on:
                    // 30 keys per thread. The thread keeps to one player, so a repeat meets the
                    // account of the first change.
                    const std::string key = "k-" + std::to_string(t) + "-" + std::to_string(i / 2);
                    auto changed = store->ChangeCurrency(players[static_cast<size_t>(t)], {"GD", 2, true, key});
                    if (!changed.Ok()) ++wrong;
                    else replayed += changed.value->replayed;
                } else if (!store->AddCurrency(player, "GD", 5).Ok() || !store->SubtractCurrency(player, "GD", 1).Ok()) {
                    ++wrong;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(refusedAlone, 2 * kRounds);
    // Four keyed threads with 30 repeats each: 120.
    EXPECT_EQ(replayed, 4 * kRounds / 2);
    int64_t total = 0;
    for (const std::string& player : players) total += store->GetBalances(player).value->at("GD") - 500;
    // 4 * 30 * 2 = 240 from the keyed changes, counted once per key, and 6 * 60 * 4 = 1440 from
    // the threads that add 5 and take 1: 1680 in all. The starting 500 of each player was taken
    // off above.
    EXPECT_EQ(total, 4 * (kRounds / 2) * 2 + 6 * kRounds * 4);
    EXPECT_EQ(store->GetBalances(full).value->at("GD"), INT64_MAX);
}
