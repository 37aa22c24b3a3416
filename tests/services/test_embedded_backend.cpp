/*
 * Checks a back-end client that keeps accounts, balances and user data in a SQLite file. A request
 * returns at once; MainThread::Drain later runs its callback, which records into an Answer that
 * the test inspects. A test therefore drains before it reads an Answer, and a request that needs a
 * login comes after the drain that delivers it. Clients opened one after another on the fixture's
 * path share the stored accounts.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <climits>

#include "backend/SqliteBackendStore.h"
#include "platform/AppContext.h"
#include "platform/Config.h"
#include "platform/DataDir.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/ScratchFolder.h"
#include "services/EmbeddedBackendClient.h"

namespace {
// Collects what one request answered.
template <class T>
struct Answer {
    int results = 0, errors = 0;
    T result{};
    BackendError error;
    ResultCallback<T> OnResult() {
        // The callback holds a pointer to this Answer, so the object must stay in place and alive
        // until the answer is delivered.
        return [this](const T& r) { ++results, result = r; };
    }
    ErrorCallback OnError() {
        return [this](const BackendError& e) { ++errors, error = e; };
    }
};

class EmbeddedBackendTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Reset(); AppContext::InstallFresh(); }
    void TearDown() override { MainThread::Clear(); }

    // Drains before returning, so the client is logged in for the next request. A failed login is
    // recorded as a test failure, yet the caller goes on with the playerId of a default result.
    std::string LogIn(EmbeddedBackendClient& client, const std::string& customId = "device-1") {
        Answer<LoginResult> login;
        client.LoginWithCustomId(customId, true, login.OnResult(), login.OnError());
        MainThread::Drain();
        EXPECT_EQ(login.results, 1) << login.error.message;
        return login.result.playerId;
    }
    ScratchFolder dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::filesystem::path file = dir / "backend.sqlite";
};
}  // namespace

// The login state changes on delivery, not on the call, and the second drain shows that an answer
// is not delivered again.
TEST_F(EmbeddedBackendTest, AnAnswerArrivesAtTheNextDrainExactlyOnce) {
    EmbeddedBackendClient client(file);
    Answer<LoginResult> login;
    client.LoginWithCustomId("device-1", true, login.OnResult(), login.OnError());
    EXPECT_EQ(login.results, 0);
    EXPECT_FALSE(client.IsClientLoggedIn());
    EXPECT_TRUE(MainThread::HasPending());
    MainThread::Drain();
    MainThread::Drain();
    EXPECT_EQ(login.results, 1);
    EXPECT_EQ(login.errors, 0);
    EXPECT_TRUE(client.IsClientLoggedIn());
    EXPECT_EQ(client.PlayerId(), login.result.playerId);
}

// The same drain delivers the login, yet these requests still fail: calling login first is not
// enough, its answer must have arrived before the next call.
TEST_F(EmbeddedBackendTest, RequestsBeforeTheLoginHasAnsweredFailAsNotLoggedIn) {
    EmbeddedBackendClient client(file);
    Answer<LoginResult> login;
    client.LoginWithCustomId("device-1", true, login.OnResult(), login.OnError());  // not yet delivered
    Answer<ModifyCurrencyResult> add, subtract;
    Answer<InventoryResult> inventory;
    Answer<UserDataResult> data;
    Answer<UpdateUserDataResult> update;
    client.AddUserVirtualCurrency("GD", 5, add.OnResult(), add.OnError());
    client.SubtractUserVirtualCurrency("GD", 5, subtract.OnResult(), subtract.OnError());
    client.GetUserInventory(inventory.OnResult(), inventory.OnError());
    client.GetUserData("", data.OnResult(), data.OnError());
    client.UpdateUserData({{"DailyBonus", "1"}}, update.OnResult(), update.OnError());
    MainThread::Drain();
    for (const BackendError* e : {&add.error, &subtract.error, &inventory.error, &data.error, &update.error}) {
        EXPECT_EQ(e->code, BackendError::NotLoggedIn);
        EXPECT_FALSE(e->message.empty());
    }
    EXPECT_EQ(add.errors + subtract.errors + inventory.errors + data.errors + update.errors, 5);
    EXPECT_EQ(add.results + subtract.results + inventory.results + data.results + update.results, 0);
    EXPECT_TRUE(client.IsClientLoggedIn());
}

// The second client finds 2000 + 500 = 2500 in the file; granting the starting balance again at
// the later login would give 4500.
TEST_F(EmbeddedBackendTest, TheFirstLoginCreatesTheAccountAndLaterRunsFindTheSamePlayer) {
    std::string playerId;
    {
        EmbeddedBackendClient client(file, 2000);
        Answer<LoginResult> login;
        client.LoginWithCustomId("device-1", true, login.OnResult(), login.OnError());
        MainThread::Drain();
        EXPECT_TRUE(login.result.newlyCreated);
        playerId = login.result.playerId;
        Answer<ModifyCurrencyResult> add;
        client.AddUserVirtualCurrency("GD", 500, add.OnResult(), add.OnError());
        MainThread::Drain();
    }
    EmbeddedBackendClient later(file, 2000);
    Answer<LoginResult> login;
    later.LoginWithCustomId("device-1", false, login.OnResult(), login.OnError());
    Answer<InventoryResult> inventory;
    MainThread::Drain();
    later.GetUserInventory(inventory.OnResult(), inventory.OnError());
    MainThread::Drain();
    EXPECT_FALSE(login.result.newlyCreated);
    EXPECT_EQ(login.result.playerId, playerId);
    EXPECT_EQ(inventory.result.virtualCurrency, (std::map<std::string, int>{{"GD", 2500}}));
}

TEST_F(EmbeddedBackendTest, LoginWithoutCreatingAnUnknownIdFailsAndStaysLoggedOut) {
    EmbeddedBackendClient client(file);
    Answer<LoginResult> login;
    client.LoginWithCustomId("stranger", false, login.OnResult(), login.OnError());
    MainThread::Drain();
    EXPECT_EQ(login.errors, 1);
    EXPECT_EQ(login.error.code, BackendError::AccountNotFound);
    EXPECT_FALSE(client.IsClientLoggedIn());
}

// Requests queued together take effect in call order: 2000 + 250 = 2250, then 2250 - 2400 = -150.
// A balance may go below zero, and balanceChange carries the sign of the change.
TEST_F(EmbeddedBackendTest, CurrencyChangesAnswerWithTheNewBalanceAndTheInventoryFollows) {
    EmbeddedBackendClient client(file, 2000);
    LogIn(client);
    Answer<ModifyCurrencyResult> add, subtract, refused;
    client.AddUserVirtualCurrency("GD", 250, add.OnResult(), add.OnError());
    client.SubtractUserVirtualCurrency("GD", 2400, subtract.OnResult(), subtract.OnError());
    // A negative amount is refused, not treated as a subtraction; the inventory read below still
    // shows -150, so it changed nothing.
    client.AddUserVirtualCurrency("GD", -1, refused.OnResult(), refused.OnError());
    MainThread::Drain();
    EXPECT_EQ(add.result.currency, "GD");
    EXPECT_EQ(add.result.balance, 2250);
    EXPECT_EQ(add.result.balanceChange, 250);
    EXPECT_EQ(subtract.result.balance, -150);
    EXPECT_EQ(subtract.result.balanceChange, -2400);
    EXPECT_EQ(refused.errors, 1);
    EXPECT_EQ(refused.error.code, BackendError::InvalidParams);

    Answer<InventoryResult> inventory;
    client.GetUserInventory(inventory.OnResult(), inventory.OnError());
    MainThread::Drain();
    ASSERT_TRUE(inventory.result.virtualCurrency.has_value());
    EXPECT_EQ(*inventory.result.virtualCurrency, (std::map<std::string, int>{{"GD", -150}}));
}

// An account without data answers successfully with an absent optional, whereas an unknown player
// is an error.
TEST_F(EmbeddedBackendTest, UserDataIsAbsentForANewAccountAndUpsertedByUpdates) {
    EmbeddedBackendClient client(file);
    std::string playerId = LogIn(client);
    Answer<UserDataResult> before;
    client.GetUserData(playerId, before.OnResult(), before.OnError());
    MainThread::Drain();
    EXPECT_EQ(before.results, 1);
    EXPECT_FALSE(before.result.data.has_value());

    Answer<UpdateUserDataResult> first, second;
    client.UpdateUserData({{"DailyBonus", "22"}}, first.OnResult(), first.OnError());
    // Writing the same key replaces its value, so one entry remains, and each update raises
    // dataVersion by one.
    client.UpdateUserData({{"DailyBonus", "23"}}, second.OnResult(), second.OnError());
    Answer<UserDataResult> after;
    client.GetUserData(playerId, after.OnResult(), after.OnError());
    MainThread::Drain();
    EXPECT_EQ(first.result.dataVersion, 1);
    EXPECT_EQ(second.result.dataVersion, 2);
    ASSERT_TRUE(after.result.data.has_value());
    ASSERT_EQ(after.result.data->size(), 1u);
    EXPECT_EQ(after.result.data->at("DailyBonus").value, "23");

    Answer<UserDataResult> unknown;
    client.GetUserData("NOSUCHPLAYER", unknown.OnResult(), unknown.OnError());
    MainThread::Drain();
    EXPECT_EQ(unknown.error.code, BackendError::AccountNotFound);
}

// SQLite creates a missing database file but not a missing folder, so the store cannot open.
// Constructing the client still succeeds, and the failure arrives as the answer to the request.
TEST_F(EmbeddedBackendTest, AnUnavailableStoreAnswersWithAServiceError) {
    LogCapture log;
    EmbeddedBackendClient client(dir / "no-such-folder" / "backend.sqlite");
    Answer<LoginResult> login;
    client.LoginWithCustomId("device-1", true, login.OnResult(), login.OnError());
    MainThread::Drain();
    EXPECT_EQ(login.errors, 1);
    EXPECT_EQ(login.error.code, BackendError::ServiceUnavailable);
    EXPECT_NE(login.error.ErrorReport().find("request: LoginWithCustomID"), std::string::npos);
}

// The client is destroyed before the drain, so a queued answer must not depend on it.
TEST_F(EmbeddedBackendTest, AnAnswerInFlightIsDeliveredEvenWhenTheClientIsGone) {
    Answer<LoginResult> login;
    {
        EmbeddedBackendClient client(file);
        client.LoginWithCustomId("device-1", true, login.OnResult(), login.OnError());
    }
    MainThread::Drain();
    EXPECT_EQ(login.results, 1);
}

TEST_F(EmbeddedBackendTest, TheDefaultClientKeepsItsStoreInTheDataFolderWithTheConfiguredStartingBalance) {
    DataDir::Set(dir.path);
    Config::Set("backend.startingBalance", "750");
    auto client = EmbeddedBackendClient::InDataFolder();
    LogIn(*client);
    Answer<InventoryResult> inventory;
    client->GetUserInventory(inventory.OnResult(), inventory.OnError());
    MainThread::Drain();
    EXPECT_EQ(inventory.result.virtualCurrency, (std::map<std::string, int>{{"GD", 750}}));
    EXPECT_EQ(dynamic_cast<SqliteBackendStore&>(client->Store()).FilePath(), dir / "backend.sqlite");
    // The fixture's TearDown does not restore these two. The checks above are EXPECTs, so a failed
    // one still gets here.
    Config::Reset();
    DataDir::Reset();
}

// Details come out ordered by key, not by insertion: b then a is reported as a, then b. No newline
// follows the last line, so an error without details is just its message.
TEST(BackendErrorReport, ComposesTheMessageAndOneLinePerDetail) {
    const std::vector<std::pair<BackendError, std::string>> cases = {
        {{2, "Cannot reach the back-end", {}}, "Cannot reach the back-end"},
        {{1001, "User not found", {{"request", "LoginWithCustomID"}}}, "User not found\nrequest: LoginWithCustomID"},
        {{1000, "Bad", {{"b", "2"}, {"a", "1"}}}, "Bad\na: 1\nb: 2"},
        {{0, "", {}}, ""},
    };
    for (const auto& [error, report] : cases) EXPECT_EQ(error.ErrorReport(), report);
}

namespace {
// Another connection holding the store's write lock while alive.
class WriteLock {
public:
    // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would put it off until the first
    // write. The outcome is kept in locked for the test to assert, since ASSERT macros cannot be
    // used in a constructor.
    explicit WriteLock(const std::filesystem::path& file) {
        sqlite3_open(file.c_str(), &db);
        locked = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() { Release(); }
    // May be called more than once: db is nulled, so the destructor does nothing after an early
    // release.
    void Release() {
        if (db) sqlite3_close_v2(db);  // rolls the open transaction back
        db = nullptr;
    }
    bool locked = false;

private:
    sqlite3* db = nullptr;
};
}  // namespace

// A request that finds the store locked is tried again at later drains until its retry window
// ends; either way it must answer exactly once.
TEST_F(EmbeddedBackendTest, ALockedStoreNeverHoldsUpTheCallerAndIsTriedAgainAtLaterDrains) {
    EmbeddedBackendClient client(file, 30);
    // Must precede the lock, because creating the account writes to the store.
    std::string player = LogIn(client);
    struct Case {
        std::string name;
        std::chrono::milliseconds window;
        bool releasedInTime;
    };
    // Neither window makes the test wait: an hour cannot run out during a few drains, and zero
    // leaves no time for retries.
    const std::vector<Case> cases = {{"released within the window", std::chrono::hours(1), true},
                                     {"still locked when the window ends", std::chrono::milliseconds(0), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.SetBusyRetryWindow(c.window);
        WriteLock lock(file);
        ASSERT_TRUE(lock.locked);
        Answer<LoginResult> login;
        Answer<ModifyCurrencyResult> add;
        client.LoginWithCustomId("device-2", true, login.OnResult(), login.OnError());
        client.AddUserVirtualCurrency("GD", 5, add.OnResult(), add.OnError());
        for (int frame = 0; frame < 3; ++frame) MainThread::Drain();
        if (c.releasedInTime) {
            EXPECT_EQ(login.results + login.errors + add.results + add.errors, 0);
            lock.Release();
            for (int frame = 0; frame < 3; ++frame) MainThread::Drain();
            EXPECT_EQ(login.results, 1);
            EXPECT_TRUE(login.result.newlyCreated);
            EXPECT_EQ(add.results, 1);
            EXPECT_EQ(add.result.balance, 35);
        } else {
            EXPECT_EQ(login.errors, 1);
            EXPECT_EQ(add.errors, 1);
            EXPECT_EQ(add.error.code, BackendError::ServiceUnavailable);
            EXPECT_NE(add.error.message.find("busy"), std::string::npos) << add.error.message;
        }
        EXPECT_EQ(login.results + login.errors, 1);
        EXPECT_EQ(add.results + add.errors, 1);
    }
    EXPECT_FALSE(MainThread::HasPending());
}

// The store counts in 64 bits, while the client reports an int and clamps to its range instead of
// wrapping.
TEST_F(EmbeddedBackendTest, BalancesBeyondThe32BitRangeAreReportedSaturated) {
    // Widened before the addition, which would overflow in int: 2147483647 + 1000 = 2147484647.
    const int64_t big = int64_t{INT_MAX} + 1000;
    EmbeddedBackendClient client(file, big);
    LogIn(client);
    Answer<InventoryResult> high, low;
    Answer<ModifyCurrencyResult> add, subtract;
    client.GetUserInventory(high.OnResult(), high.OnError());
    client.AddUserVirtualCurrency("GD", 1, add.OnResult(), add.OnError());
    MainThread::Drain();
    EXPECT_EQ(high.result.virtualCurrency, (std::map<std::string, int>{{"GD", INT_MAX}}));
    EXPECT_EQ(add.result.balance, INT_MAX);
    // Reads the store directly to show that only the reported number is clamped: 2147484648 is
    // stored.
    EXPECT_EQ(client.Store().GetBalances(client.PlayerId()).value->at("GD"), big + 1);
    // Two subtractions would leave -2147482646, which still fits an int; the third reaches
    // -4294966293, below INT_MIN. The shared Answer keeps the last balance.
    for (int i = 0; i < 3; ++i) client.SubtractUserVirtualCurrency("GD", INT_MAX, subtract.OnResult(), subtract.OnError());
    client.GetUserInventory(low.OnResult(), low.OnError());
    MainThread::Drain();
    EXPECT_EQ(subtract.result.balance, INT_MIN);
    EXPECT_EQ(low.result.virtualCurrency, (std::map<std::string, int>{{"GD", INT_MIN}}));
}
