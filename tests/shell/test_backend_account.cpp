/*
 * Runs BackendAccount against a fake back-end that records requests and can fail them or hold
 * their answers. A successful login leads to two reads: the inventory, which feeds the wallet, and
 * the player data, which decides whether the daily bonus panel opens. Tests therefore create the
 * wallet and panel before the account, so that both are live when the answers arrive. Settle() or
 * timed runs then let the requests play out before the calls, logs and balances are compared.
 */
#include "ShellFixture.h"
#include "platform/Ui.h"
#include "shell/CoinLedger.h"
#include "shell/CoinSystem.h"
#include "shell/DailyBonus.h"

namespace {
using Request = FakeBackendClient::Request;

class BackendAccountTest : public ShellTest {
protected:
    // A daily bonus panel in its hidden layout.
    DailyBonus* MakeBonusPanel() {
        SceneObject* back = Engine::CreateObject("BonusBackground");
        auto* group = back->AddComponent<CanvasGroup>();
        group->alpha = 0;
        // Starts inactive, so that an active background later proves the panel was opened.
        back->SetActive(false);
        SceneObject* body = Engine::CreateObject("BonusContent");
        auto* rect = body->AddComponent<RectTransform>();
        // 1500 is the hidden height; an opened panel rests at 0.
        rect->anchoredPosition = {0, 1500};
        auto* bonus = body->AddComponent<DailyBonus>();
        bonus->background = group;
        bonus->contentHolder = rect;
        return bonus;
    }
    BackendAccount* MakeAccount() { return Make<BackendAccount>("BackendAccount"); }
};

TEST_F(BackendAccountTest, ASuccessfulLoginReadsTheBalanceAndThePlayerData) {
    LogCapture log;
    MakeWallet();
    BackendAccount* account = MakeAccount();
    Settle();
    ASSERT_EQ(backend->Count(Request::Login), 1);
    const auto& login = backend->Calls().front();
    EXPECT_EQ(login.customId, Device::UniqueIdentifier());
    EXPECT_TRUE(login.createAccount);
    EXPECT_EQ(backend->Count(Request::GetInventory), 1);
    ASSERT_EQ(backend->Count(Request::GetUserData), 1);
    // The player data must be asked for under the id the login returned, which the account keeps.
    for (const auto& call : backend->Calls()) {
        if (call.kind == Request::GetUserData) {
            EXPECT_EQ(call.playerId, account->PlayerId());
        }
    }
    EXPECT_FALSE(account->PlayerId().empty());
    EXPECT_TRUE(log.Contains("Login Success With Device Id"));
    EXPECT_EQ(ServerBalance(), 2000);  // the device balance was pushed up
}

TEST_F(BackendAccountTest, AFailedLoginWhileOnlineIsRetriedEveryFiveSeconds) {
    // With three failures the logins fall at about 0, 5, 10 and 15 seconds: one by 4.9, two by 5.1
    // and four by 15.1.
    backend->FailNext(Request::Login, 3);
    MakeAccount();
    host.RunFor(4.9);
    EXPECT_EQ(backend->Count(Request::Login), 1);
    host.RunFor(0.2);
    EXPECT_EQ(backend->Count(Request::Login), 2);
    host.RunFor(10);
    EXPECT_EQ(backend->Count(Request::Login), 4);  // the fourth succeeds
    // Room for six more retry periods, showing that a success ends the retries.
    host.RunFor(30);
    EXPECT_EQ(backend->Count(Request::Login), 4);
    EXPECT_TRUE(backend->IsClientLoggedIn());
}

// Offline, the login waits for the network instead of retrying; once it returns the
// account logs in, the bonus is offered and the coins earned offline reach the server.
TEST_F(BackendAccountTest, ALoginThatFailedOfflineLogsInWhenTheNetworkReturns) {
    // Set before the account exists, because the network state when the login fails decides
    // between retrying and giving up.
    Device::SetInternetReachability(NetworkReachability::NotReachable);
    backend->FailEverything();
    CoinSystem* wallet = MakeWallet();
    BackendAccount* account = MakeAccount();
    MakeBonusPanel();
    // Twelve retry periods long, so a single login shows that no retry timer is running.
    host.RunFor(60);
    EXPECT_EQ(backend->Count(Request::Login), 1);
    EXPECT_TRUE(account->HasGivenUp());
    EXPECT_FALSE(DailyBonus::instance()->IsShown());
    wallet->AddCoin(300, true, CoinLedger::Prize);  // earned on the device balance
    // The back-end answers again before the network returns, so that the login triggered by the
    // return can succeed.
    backend->StopFailing();
    Device::SetInternetReachability(NetworkReachability::ReachableViaLocalAreaNetwork);
    host.RunFor(10);
    EXPECT_EQ(backend->Count(Request::Login), 2);
    EXPECT_FALSE(account->HasGivenUp());
    EXPECT_TRUE(backend->IsClientLoggedIn());
    EXPECT_TRUE(DailyBonus::instance()->IsShown());
    // The starting 2000 plus the 300 earned offline. Counting the 300 both as a ledger entry and
    // as part of the balance difference would give 2600.
    EXPECT_EQ(ServerBalance(), 2300);
    EXPECT_TRUE(CoinLedger::Empty());
}

TEST_F(BackendAccountTest, TheDailyBonusIsOfferedByTheStoredDay) {
    struct Case {
        std::optional<std::string> stored;
        int todayMonth, todayDay;
        bool shown;
        bool errorLogged;
    };
    // An unreadable day still opens the panel, as if nothing had been collected, but logs an
    // error. "7 " is refused although it starts with a digit, so the whole text has to be a
    // number.
    const Case cases[] = {
        {std::nullopt, 3, 15, true, false},  // never collected
        {"0", 3, 15, true, false},
        {"15", 3, 15, false, false},         // collected today
        {"14", 3, 15, true, false},
        {"5", 4, 5, false, false},           // the 5th of another month counts as today
        {"abc", 3, 15, true, true},          // not a decimal day
        {"", 3, 15, true, true},
        {"7 ", 3, 15, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>") + " on day " + std::to_string(c.todayDay));
        // Each case needs its own install, or the stored day, panel and account of the previous
        // row would decide the result.
        FreshInstall();
        SetToday(2026, c.todayMonth, c.todayDay);
        if (c.stored) backend->SetUserData(Device::UniqueIdentifier(), "DailyBonus", *c.stored);
        LogCapture log;
        DailyBonus* bonus = MakeBonusPanel();
        MakeAccount();
        Settle();
        EXPECT_EQ(bonus->IsShown(), c.shown);
        bool error = false;
        for (const auto& line : log.Lines()) error = error || line.level == LogLevel::Error;
        EXPECT_EQ(error, c.errorLogged);
        EXPECT_TRUE(log.Contains("Got daily bonus user data:"));
        // The parsed value is logged only when there is one and it could be read, so the missing
        // and unreadable rows are left out.
        if (c.stored && !c.errorLogged) {
            EXPECT_TRUE(log.Contains("Server Value " + *c.stored));
        }
        if (c.shown) {
            EXPECT_TRUE(bonus->background->gameObject()->activeSelf());
            EXPECT_FLOAT_EQ(bonus->background->alpha, 0.7f);
            EXPECT_FLOAT_EQ(bonus->contentHolder->anchoredPosition.y, 0);
        }
    }
}

TEST_F(BackendAccountTest, PlayerDataArrivingWithoutALivePanelIsIgnoredWithALogLine) {
    LogCapture log;
    MakeAccount();
    Settle();
    // The request goes out even without a panel; its absence matters only when the answer arrives.
    EXPECT_EQ(backend->Count(Request::GetUserData), 1);
    EXPECT_TRUE(log.Contains("No daily bonus panel is live; the player data answer is ignored"));
}

TEST_F(BackendAccountTest, AnswersArrivingAfterTheirObjectsAreGoneTouchNothing) {
    // Holds each answer until it is released, which lets objects be destroyed between a request
    // and its answer.
    backend->HoldAnswers(true);
    MakeWallet();
    DailyBonus* bonus = MakeBonusPanel();
    MakeAccount();
    host.Step();
    // Releases only what is held now. The login answer triggers two new requests, whose answers
    // are held in turn.
    backend->ReleaseHeldAnswers();  // the login
    host.Step();
    ASSERT_EQ(backend->HeldAnswerCount(), 2);  // inventory and player data
    // Panel and wallet are the receivers of the two held answers; the step below carries out the
    // destruction before those answers are released.
    Engine::Destroy(bonus->gameObject());
    Engine::Destroy(CoinSystem::instance()->gameObject());
    host.Step();
    LogCapture log;
    backend->ReleaseHeldAnswers();
    Settle();
    EXPECT_TRUE(log.Contains("No daily bonus panel is live; the player data answer is ignored"));
    // A live wallet would have answered the balance by sending up its own coins.
    EXPECT_EQ(backend->Count(Request::AddCurrency), 0);

    // A login answered after the account itself is gone.
    Restart();
    MakeAccount();
    host.Step();
    Engine::Destroy(BackendAccount::instance()->gameObject());
    host.Step();
    backend->ReleaseHeldAnswers();
    Settle();
    // The one request dates from the first half, as the recorded calls outlast Restart(). The
    // second login was answered without an account, so it led to no further read.
    EXPECT_EQ(backend->Count(Request::GetInventory), 1);
}

TEST_F(BackendAccountTest, AnInventoryWithoutGDRaisesNoBalanceEvent) {
    // Covers both ways the balance can be absent: a currency table without GD, and no table at
    // all.
    for (bool omitTable : {false, true}) {
        SCOPED_TRACE(omitTable);
        FreshInstall();
        backend->omitCurrencyTable = omitTable;
        LogInDevice();
        backend->RemoveCurrency(Device::UniqueIdentifier(), "GD");
        // With 2000 on the device, reading the absent balance as 0 would send an add of 2000,
        // which the checks below would catch.
        Prefs::SetInt("CoinKey", 2000);
        CoinSystem* wallet = MakeWallet();
        int raised = 0;
        BackendAccount::GetAllVirtualCurrencyEvent.Subscribe(this, [&](int) { ++raised; });
        BackendAccount::GetAllVirtualCurrency();
        Settle();
        EXPECT_EQ(raised, 0);
        EXPECT_EQ(backend->Count(Request::AddCurrency), 0);
        EXPECT_EQ(wallet->GetCurrentBalance(), 2000);
    }
}

TEST_F(BackendAccountTest, RequestErrorsLogTheirLinesAndTheReport) {
    LogCapture log;
    // Each call fails one request of its kind: the two reads that follow the login, then the write
    // made by SetDailyBonusData.
    backend->FailNext(Request::GetInventory);
    backend->FailNext(Request::GetUserData);
    backend->FailNext(Request::UpdateUserData);
    BackendAccount* account = MakeAccount();
    MakeBonusPanel();
    Settle();
    account->SetDailyBonusData("9");
    Settle();
    const std::string report = FakeBackendClient::FailureError().message;
    EXPECT_TRUE(log.Contains("Error Getting Virtual Currency"));
    EXPECT_TRUE(log.Contains("Got error retrieving user data:"));
    EXPECT_TRUE(log.Contains("Got error setting user daily bonus data"));
    int reports = 0;
    // Position 0 makes rfind a test for lines that begin with the report. Three requests fail but
    // two such lines are expected, so one error is logged without a line of that form.
    for (const auto& line : log.Lines()) reports += line.text.rfind(report, 0) == 0 ? 1 : 0;
    EXPECT_EQ(reports, 2);
    // A failed read must not open the panel, unlike an answer without a stored day, which does.
    EXPECT_FALSE(DailyBonus::instance()->IsShown());
    EXPECT_EQ(backend->UserData(Device::UniqueIdentifier(), "DailyBonus"), std::nullopt);
}

TEST_F(BackendAccountTest, TheBonusDayIsWrittenAsTheOnlyPlayerDataPair) {
    LogCapture log;
    BackendAccount* account = MakeAccount();
    Settle();
    account->SetDailyBonusData("23");
    Settle();
    ASSERT_EQ(backend->Count(Request::UpdateUserData), 1);
    // Compares the whole map, so any extra pair in the write fails the test. back() also requires
    // the write to be the last request made.
    EXPECT_EQ(backend->Calls().back().data, (std::map<std::string, std::string>{{"DailyBonus", "23"}}));
    EXPECT_EQ(backend->UserData(Device::UniqueIdentifier(), "DailyBonus"), "23");
    EXPECT_TRUE(log.Contains("Successfully updated user daily bonus data"));
}
}  // namespace
