#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "ScratchPostgres.h"
#include "backend/OpenServerStore.h"
#include "backend/SecureRandom.h"
#include "platform/ScratchFolder.h"

namespace {
// Each store kind answers the same way; PostgreSQL runs in a scratch server.
class ServerStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            postgres = std::make_unique<ScratchPostgres>();
            ASSERT_TRUE(postgres->Ok()) << postgres->Why();
        }
        store = Open();
        ASSERT_NE(store, nullptr) << why;
    }
    std::unique_ptr<ServerStore> Open() {
        std::string address = GetParam() == "postgresql" ? postgres->Url() : "sqlite:" + (dir / "s.sqlite").string();
        return OpenServerStore(address, {"GD", 500}, why, 8);
    }
    std::string NewPlayer(const std::string& customId) {
        auto login = store->LoginWithCustomId(customId, true);
        EXPECT_TRUE(login.Ok()) << login.error.message;
        return login.Ok() ? login.value->playerId : "";
    }

    ScratchFolder dir;
    std::unique_ptr<ScratchPostgres> postgres;
    std::unique_ptr<ServerStore> store;
    std::string why;
};
}  // namespace

TEST_P(ServerStoreTest, AccountsSessionsCoinsAndDataBehaveAlikeInEveryStore) {
    auto created = store->LoginWithCustomId("device-1", true);
    ASSERT_TRUE(created.Ok()) << created.error.message;
    EXPECT_TRUE(created.value->newlyCreated);
    const std::string player = created.value->playerId;
    EXPECT_EQ(store->LoginWithCustomId("device-1", false).value->playerId, player);
    EXPECT_EQ(store->LoginWithCustomId("device-2", false).error.code, StoreErrorCode::AccountNotFound);
    EXPECT_EQ(store->LoginWithCustomId("'; DROP TABLE accounts; --", true).value->newlyCreated, true);

    const std::string hash = Sha256Hex("ticket");
    auto opened = store->OpenSession("device-1", false, hash, 4'000'000'000);
    ASSERT_TRUE(opened.Ok()) << opened.error.message;
    EXPECT_FALSE(opened.value->newlyCreated);
    auto session = store->FindSession(hash);
    ASSERT_TRUE(session.Ok() && *session.value);
    EXPECT_EQ((*session.value)->playerId, player);
    EXPECT_EQ((*session.value)->expiresAt, 4'000'000'000);
    EXPECT_FALSE(*store->FindSession(Sha256Hex("other")).value);
    EXPECT_EQ(store->OpenSession("device-9", false, Sha256Hex("t9"), 1).error.code, StoreErrorCode::AccountNotFound);

    EXPECT_EQ(store->GetBalances(player).value, (std::map<std::string, int64_t>{{"GD", 500}}));
    EXPECT_EQ(*store->AddCurrency(player, "GD", 250).value, 750);
    EXPECT_EQ(*store->SubtractCurrency(player, "GD", 1000).value, -250);
    EXPECT_EQ(store->AddCurrency("NOBODY", "GD", 1).error.code, StoreErrorCode::AccountNotFound);
    EXPECT_EQ(store->AddCurrency(player, "GD", -1).error.code, StoreErrorCode::InvalidArgument);
    EXPECT_EQ(*store->AddCurrency(player, "GD", INT64_MAX).value, INT64_MAX - 250);
    EXPECT_EQ(store->AddCurrency(player, "GD", 251).error.code, StoreErrorCode::OutOfRange);
    EXPECT_EQ(store->GetBalances(player).value->at("GD"), INT64_MAX - 250);  // a refused change changes nothing
    EXPECT_EQ(store->GetBalances("NOBODY").error.code, StoreErrorCode::AccountNotFound);

    EXPECT_FALSE(store->GetPlayerData(player).value->has_value());
    EXPECT_EQ(*store->UpdatePlayerData(player, {{"DailyBonus", "23"}}).value, 1);
    EXPECT_EQ(*store->UpdatePlayerData(player, {{"DailyBonus", "24"}, {"K", "V"}}).value, 2);
    EXPECT_EQ(**store->GetPlayerData(player).value,
              (std::map<std::string, std::string>{{"DailyBonus", "24"}, {"K", "V"}}));
    EXPECT_EQ(store->UpdatePlayerData("NOBODY", {{"K", "V"}}).error.code, StoreErrorCode::AccountNotFound);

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
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                bool ok = (t % 2 == 0 ? store->AddCurrency(player, "GD", 3) : store->SubtractCurrency(player, "GD", 1))
                              .Ok();
                if (!ok) ++failures;
                if (i % 50 == 0) store->LoginWithCustomId("device-" + std::to_string(t) + "-" + std::to_string(i), true);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store->GetBalances(player).value->at("GD"), 500 + 4 * 200 * 3 - 4 * 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });
