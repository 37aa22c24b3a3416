/*
 * Tests the backend clients behind the common request interface: the offline one, which refuses
 * everything, and the fake one that other tests script. Requests do not answer during the call;
 * their callbacks wait in the MainThread queue until Drain() runs them, so a test sends requests,
 * drains, and then compares what arrived. Journal turns the answers into tagged text, which makes
 * both their order and their error codes comparable in one step.
 */
#include <gtest/gtest.h>

#include "platform/AppContext.h"
#include "platform/Engine.h"
#include "platform/MainThread.h"
#include "services/testing/FakeBackendClient.h"
#include "services/OfflineBackendClient.h"

namespace {
// Every answer one client gave, in arrival order.
struct Journal {
    std::vector<std::string> lines;
    template <class T>
    ResultCallback<T> Ok(const std::string& tag) {
        // The callback keeps a pointer to this journal, so the journal must outlive each answer
        // still queued.
        return [this, tag](const T&) { lines.push_back(tag + ":ok"); };
    }
    ErrorCallback Err(const std::string& tag) {
        return [this, tag](const BackendError& e) { lines.push_back(tag + ":error " + std::to_string(e.code)); };
    }
};

// Sends one request of every kind, tagged by its kind.
void SendOneOfEach(BackendClient& client, Journal& j) {
    // The expected lists in the tests follow this order of requests.
    client.LoginWithCustomId("device", true, j.Ok<LoginResult>("login"), j.Err("login"));
    client.AddUserVirtualCurrency("GD", 1, j.Ok<ModifyCurrencyResult>("add"), j.Err("add"));
    client.SubtractUserVirtualCurrency("GD", 1, j.Ok<ModifyCurrencyResult>("subtract"), j.Err("subtract"));
    client.GetUserInventory(j.Ok<InventoryResult>("inventory"), j.Err("inventory"));
    client.GetUserData("", j.Ok<UserDataResult>("data"), j.Err("data"));
    client.UpdateUserData({{"k", "v"}}, j.Ok<UpdateUserDataResult>("update"), j.Err("update"));
}

class BackendClientTest : public ::testing::Test {
protected:
    // The engine is reset first and a new context installed after it, so no client or queue from
    // an earlier test is seen.
    void SetUp() override { Engine::Reset(); AppContext::InstallFresh(); }
    void TearDown() override {
        // Answers left undrained hold pointers into the journal; they are dropped here, before the
        // fixture destroys it.
        MainThread::Clear();
        BackendClient::Install(nullptr);
    }
    Journal journal;
};
using FakeBackendTest = BackendClientTest;
using Request = FakeBackendClient::Request;
}  // namespace

TEST_F(BackendClientTest, TheOfflineClientFailsEveryRequestWithAConnectionErrorLater) {
    OfflineBackendClient client;
    SendOneOfEach(client, journal);
    // An answer given inside the call itself would already be here; callers may rely on getting it
    // later.
    EXPECT_TRUE(journal.lines.empty());
    MainThread::Drain();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"login:error 2", "add:error 2", "subtract:error 2",
                                                       "inventory:error 2", "data:error 2", "update:error 2"}));
    EXPECT_FALSE(client.IsClientLoggedIn());
}

TEST_F(BackendClientTest, TheCurrentClientIsOfflineUntilAnotherIsInstalled) {
    ASSERT_NE(BackendClient::Current(), nullptr);
    EXPECT_NE(dynamic_cast<OfflineBackendClient*>(BackendClient::Current()), nullptr);
    auto fake = std::make_shared<FakeBackendClient>();
    BackendClient::Install(fake);
    EXPECT_EQ(BackendClient::Current(), fake.get());
    // Installing null does not leave the program without a client: the offline default comes back.
    BackendClient::Install(nullptr);
    EXPECT_NE(dynamic_cast<OfflineBackendClient*>(BackendClient::Current()), nullptr);
    BackendClient::Install(fake);
    Engine::Reset();  // a fresh world starts from the default again
    AppContext::InstallFresh();
    EXPECT_NE(dynamic_cast<OfflineBackendClient*>(BackendClient::Current()), nullptr);
    // One owner is left, the test itself, so the replaced context has let go of the client it
    // held.
    EXPECT_EQ(fake.use_count(), 1);
}

TEST_F(FakeBackendTest, BeforeLoginOnlyTheLoginSucceedsAndEveryRequestIsCounted) {
    FakeBackendClient fake;
    SendOneOfEach(fake, journal);
    MainThread::Drain();
    // The login takes effect when its answer is delivered, and all six requests are sent before
    // the drain, so the other five still find nobody logged in and fail with code 1.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"login:ok", "add:error 1", "subtract:error 1",
                                                       "inventory:error 1", "data:error 1", "update:error 1"}));
    for (Request kind : {Request::Login, Request::AddCurrency, Request::SubtractCurrency, Request::GetInventory,
                         Request::GetUserData, Request::UpdateUserData})
        EXPECT_EQ(fake.Count(kind), 1);
    EXPECT_TRUE(fake.IsClientLoggedIn());
    // The refused add of 1 did not reach the balance.
    EXPECT_EQ(fake.Balance("device"), 0);
}

TEST_F(FakeBackendTest, ItKeepsBalancesAndDataAndRecordsTheAmounts) {
    FakeBackendClient fake;
    // Set before the device is first used, so its account opens with 2000.
    fake.startingBalance = 2000;
    fake.SetUserData("device", "DailyBonus", "5");
    fake.LogInAs("device");
    ModifyCurrencyResult last;
    fake.AddUserVirtualCurrency("GD", 250, [&](const ModifyCurrencyResult& r) { last = r; }, nullptr);
    fake.SubtractUserVirtualCurrency("GD", 100, [&](const ModifyCurrencyResult& r) { last = r; }, nullptr);
    // Requests without callbacks still count and still change the balance. As this one reports to
    // nobody, last keeps the answer of the subtraction before it.
    fake.AddUserVirtualCurrency("GD", 40, nullptr, nullptr);
    std::optional<std::map<std::string, UserDataRecord>> data;
    // Sent ahead of the update below, so it must see the old value 5 although both are answered in
    // the same drain.
    fake.GetUserData(fake.LoggedInPlayerId(), [&](const UserDataResult& r) { data = r.data; }, nullptr);
    fake.UpdateUserData({{"DailyBonus", "23"}}, nullptr, nullptr);
    MainThread::Drain();
    EXPECT_EQ(fake.Amounts(Request::AddCurrency), (std::vector<int>{250, 40}));
    EXPECT_EQ(fake.Amounts(Request::SubtractCurrency), (std::vector<int>{100}));
    // 2000 + 250 - 100; the later 40 shows only in the final balance, 2190.
    EXPECT_EQ(last.balance, 2150);
    EXPECT_EQ(last.balanceChange, -100);
    EXPECT_EQ(fake.Balance("device"), 2190);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->at("DailyBonus").value, "5");
    EXPECT_EQ(fake.UserData("device", "DailyBonus"), "23");
    EXPECT_EQ(fake.Calls().back().data, (std::map<std::string, std::string>{{"DailyBonus", "23"}}));
}

TEST_F(FakeBackendTest, InventoriesCanLackTheCurrencyOrTheWholeTable) {
    FakeBackendClient fake;
    fake.LogInAs("device");
    std::vector<std::optional<std::map<std::string, int>>> tables;
    auto collect = [&](const InventoryResult& r) { tables.push_back(r.virtualCurrency); };
    fake.GetUserInventory(collect, nullptr);
    // Taken away between two requests that are drained together: the first answer still lists GD,
    // so each answer is fixed when its request is sent.
    fake.RemoveCurrency("device", "GD");
    fake.GetUserInventory(collect, nullptr);
    fake.omitCurrencyTable = true;
    fake.GetUserInventory(collect, nullptr);
    MainThread::Drain();
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0], (std::map<std::string, int>{{"GD", 0}}));
    EXPECT_EQ(tables[1], (std::map<std::string, int>{}));
    // A missing table is not the same as an empty one: here the optional itself has no value,
    // while tables[1] holds an empty map.
    EXPECT_FALSE(tables[2].has_value());
}

TEST_F(FakeBackendTest, FailuresOnDemandCoverTheNextFewOneKindOrEverything) {
    FakeBackendClient fake;
    fake.LogInAs("device");
    // Covers the next two adds only; the third goes through.
    fake.FailNext(Request::AddCurrency, 2);
    for (int i = 0; i < 3; ++i)
        fake.AddUserVirtualCurrency("GD", 10, journal.Ok<ModifyCurrencyResult>("add"), journal.Err("add"));
    // Unlike FailNext, this holds for each inventory request until StopFailing().
    fake.FailAll(Request::GetInventory, {BackendError::ServiceUnavailable, "down", {}});
    fake.GetUserInventory(journal.Ok<InventoryResult>("inventory"), journal.Err("inventory"));
    fake.GetUserInventory(journal.Ok<InventoryResult>("inventory"), journal.Err("inventory"));
    fake.FailEverything();
    fake.UpdateUserData({}, journal.Ok<UpdateUserDataResult>("update"), journal.Err("update"));
    // Nothing has been drained yet, and the update above still fails: whether a request fails is
    // settled when it is sent, not when it is answered.
    fake.StopFailing();
    fake.GetUserInventory(journal.Ok<InventoryResult>("inventory"), journal.Err("inventory"));
    MainThread::Drain();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"add:error 2", "add:error 2", "add:ok", "inventory:error 1123",
                                                       "inventory:error 1123", "update:error 2", "inventory:ok"}));
    EXPECT_EQ(fake.Balance("device"), 10);  // failed requests change nothing
}

TEST_F(FakeBackendTest, HeldAnswersArriveOnlyAfterTheirRelease) {
    FakeBackendClient fake;
    fake.HoldAnswers(true);
    fake.LoginWithCustomId("device", true, journal.Ok<LoginResult>("login"), journal.Err("login"));
    MainThread::Drain();
    EXPECT_TRUE(journal.lines.empty());
    // A held login has not happened yet as far as the client's state goes; it counts from the
    // delivery of its answer.
    EXPECT_FALSE(fake.IsClientLoggedIn());
    EXPECT_EQ(fake.HeldAnswerCount(), 1);
    fake.ReleaseHeldAnswers();
    EXPECT_TRUE(journal.lines.empty());  // released answers still come through the main thread
    MainThread::Drain();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"login:ok"}));
    EXPECT_TRUE(fake.IsClientLoggedIn());

    fake.GetUserInventory(journal.Ok<InventoryResult>("inventory"), journal.Err("inventory"));
    fake.GetUserData("", journal.Ok<UserDataResult>("data"), journal.Err("data"));
    // Releases one answer, the oldest, so the inventory arrives and the data answer stays held.
    fake.ReleaseHeldAnswers(1);
    MainThread::Drain();
    EXPECT_EQ(journal.lines.back(), "inventory:ok");
    EXPECT_EQ(fake.HeldAnswerCount(), 1);
    fake.HoldAnswers(false);
    fake.ReleaseHeldAnswers();
    MainThread::Drain();
    EXPECT_EQ(journal.lines.back(), "data:ok");
}

TEST_F(FakeBackendTest, LoginWithoutCreatingFailsForAnUnknownDevice) {
    FakeBackendClient fake;
    // The false asks not to create an account, so an unknown id is an error instead of a new
    // player.
    fake.LoginWithCustomId("stranger", false, journal.Ok<LoginResult>("login"), journal.Err("login"));
    MainThread::Drain();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"login:error 1001"}));
    EXPECT_FALSE(fake.IsClientLoggedIn());
}
