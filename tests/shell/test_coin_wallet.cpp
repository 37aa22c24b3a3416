/*
 * Checks that CoinSystem's balance, the value stored under "CoinKey" and the back-end's GD balance
 * stay in step. A change is applied on the device at once and goes to the back-end as a keyed
 * request, with CoinLedger holding those not yet accepted. When the server balance arrives, both
 * sides settle on the higher one. Most tests log the device in, create the wallet, change it and
 * call Settle() before comparing, since the requests need time to finish.
 */
#include <climits>
#include <functional>
#include <set>

#include "ShellFixture.h"
#include "platform/AppContext.h"

namespace {
using Request = FakeBackendClient::Request;

class CoinWalletTest : public ShellTest {
protected:
    // Collects every balance the UI event carries.
    void ListenToUiEvent() {
        // Called after the wallet is created, so the list leaves out anything raised during
        // creation.
        CoinSystem::ChangeCoinInUIEvent.Subscribe(this, [this](int balance) { uiBalances.push_back(balance); });
    }
    std::vector<int> uiBalances;
};

TEST_F(CoinWalletTest, ANewInstallStartsAt2000AndStoresItAtOnce) {
    CoinSystem* wallet = MakeWallet();
    EXPECT_EQ(wallet->GetCurrentBalance(), 2000);
    // The default of -1 tells a stored 2000 from a key that was never written.
    EXPECT_EQ(Prefs::GetInt("CoinKey", -1), 2000);
}

TEST_F(CoinWalletTest, AStoredBalanceIsLoadedWhenTheWalletIsCreated) {
    Prefs::SetInt("CoinKey", 345);
    EXPECT_EQ(MakeWallet()->GetCurrentBalance(), 345);
}

TEST_F(CoinWalletTest, FeeWinAndBonusChangeTheDeviceAndReachTheBackEnd) {
    // Changes are sent only when logged in, so this must come before Settle() lets them go out.
    LogInDevice();
    CoinSystem* wallet = MakeWallet();
    wallet->DeductCoin(100);
    wallet->AddCoin(400, true);
    wallet->AddCoin(1000, true);
    Settle();
    EXPECT_EQ(wallet->GetCurrentBalance(), 3300);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 3300);
    EXPECT_EQ(backend->Amounts(Request::SubtractCurrency), std::vector<int>{100});
    EXPECT_EQ(backend->Amounts(Request::AddCurrency), (std::vector<int>{400, 1000}));
    // -100 + 400 + 1000 = 1300. The device holds 3300, and the two stay apart because nothing here
    // asks for the server balance, which is what starts the reconciliation.
    EXPECT_EQ(ServerBalance(), 1300);  // the account started at 0
}

TEST_F(CoinWalletTest, AddingWithoutSavingChangesOnlyTheBackEnd) {
    LogInDevice();
    CoinSystem* wallet = MakeWallet();
    // With false the amount goes to the back-end only; the balance in memory and the stored one
    // both stay at 2000.
    wallet->AddCoin(250, false);
    Settle();
    EXPECT_EQ(wallet->GetCurrentBalance(), 2000);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 2000);
    EXPECT_EQ(backend->Amounts(Request::AddCurrency), std::vector<int>{250});
}

TEST_F(CoinWalletTest, ADeductionBelowZeroStoresANegativeBalanceAndIsStillSent) {
    LogInDevice();
    Prefs::SetInt("CoinKey", 50);
    CoinSystem* wallet = MakeWallet();
    wallet->DeductCoin(100);
    Settle();
    // 50 - 100 = -50: the balance is not stopped at zero, and the full fee is still sent.
    EXPECT_EQ(Prefs::GetInt("CoinKey"), -50);
    EXPECT_EQ(backend->Amounts(Request::SubtractCurrency), std::vector<int>{100});
}

TEST_F(CoinWalletTest, ChangesReachTheBackEndOnlyWhenOnlineAndLoggedIn) {
    struct Case {
        NetworkReachability network;
        bool loggedIn;
        // The fee and the win make two requests, or none when either the network or the login is
        // lacking.
        int expectedRequests;
    };
    const Case cases[] = {
        {NetworkReachability::ReachableViaLocalAreaNetwork, true, 2},
        {NetworkReachability::ReachableViaCarrierDataNetwork, true, 2},
        {NetworkReachability::NotReachable, true, 0},
        {NetworkReachability::ReachableViaLocalAreaNetwork, false, 0},
    };
    for (const Case& c : cases) {
        // Packs both conditions into one number: the network value in the tens and the login in
        // the last digit.
        SCOPED_TRACE(static_cast<int>(c.network) * 10 + c.loggedIn);
        FreshInstall();
        Device::SetInternetReachability(c.network);
        if (c.loggedIn) LogInDevice();
        Prefs::SetInt("CoinKey", 2000);
        CoinSystem* wallet = MakeWallet();
        wallet->DeductCoin(100);
        wallet->AddCoin(400, true);
        Settle(1);
        EXPECT_EQ(backend->Count(Request::AddCurrency) + backend->Count(Request::SubtractCurrency), c.expectedRequests);
        // 2000 - 100 + 400 in each case, as the device balance does not depend on the network or
        // the login.
        EXPECT_EQ(Prefs::GetInt("CoinKey"), 2300);
    }
}

TEST_F(CoinWalletTest, BackEndErrorsLogTheirLineAndTheChangeIsSentAgainInOrder) {
    LogInDevice();
    CoinSystem* wallet = MakeWallet();
    LogCapture log;
    // Fails the first add and the first fee, so two of the four changes must be sent twice.
    backend->FailNext(Request::AddCurrency);
    backend->FailNext(Request::SubtractCurrency);
    wallet->AddCoin(400, true);
    wallet->DeductCoin(100);
    wallet->AddCoin(1000, true);
    wallet->DeductCoin(100);
    Settle(1);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Error In Adding Coin In Server"));
    EXPECT_EQ(backend->Count(Request::AddCurrency), 1);  // the rest wait behind the failed one
    EXPECT_EQ(CoinLedger::Entries().size(), 4u);
    // One retry wait for the failed add and one for the failed fee, plus a second for the rest to
    // go through.
    Settle(2 * BackendCoinSync::RetrySeconds + 1);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Error In Deducting Coin In Server"));
    EXPECT_EQ(log.Count("Coin Successfully Added In Server"), 2);
    EXPECT_EQ(log.Count("Coin Successfully Deduct In Server"), 2);
    EXPECT_EQ(wallet->GetCurrentBalance(), 3200);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 3200);
    EXPECT_TRUE(CoinLedger::Empty());
    // Each change went under one key, however often it was sent.
    std::vector<std::string> keys;
    for (const auto& call : backend->Calls())
        if (call.kind == Request::AddCurrency || call.kind == Request::SubtractCurrency) keys.push_back(call.key);
    // Four changes plus two repeats. In order they are add 400 twice, fee 100 twice, add 1000, fee
    // 100, which is why the pairs 0/1 and 2/3 must match.
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[0], keys[1]);  // the failed add, sent again
    EXPECT_EQ(keys[2], keys[3]);  // the failed fee, sent again
    // Four distinct keys for six requests: a repeat keeps its key, while two equal fees still get
    // different ones.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 4u);
    EXPECT_EQ(ServerBalance(), 1200);  // the account started at 0; each change applied once
}

// One pair of balances and its outcome: the adds sent to close the gap, and the value that both
// sides must end on.
struct ReconcileCase {
    std::optional<int> device;  // nullopt: no "CoinKey" stored when the balance arrives
    int server;
    std::vector<int> sentAdds;
    int stored;
};

// Takes WithParamInterface because the fixture already derives from a test class; it supplies
// GetParam() while the wallet helpers stay available.
class ReconciliationTest : public CoinWalletTest, public ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(ReconciliationTest, BothBalancesSettleOnTheHigherOne) {
    const ReconcileCase& c = GetParam();
    LogInDevice();
    backend->SetBalance(Device::UniqueIdentifier(), "GD", c.server);
    if (c.device) Prefs::SetInt("CoinKey", *c.device);
    CoinSystem* wallet = MakeWallet();
    // Deleted only after creation, because a new wallet stores 2000 at once. The server's 700 then
    // wins although the wallet still holds 2000 in memory, so the stored value is the one
    // compared.
    if (!c.device) Prefs::DeleteKey("CoinKey");
    ListenToUiEvent();
    BackendAccount::GetAllVirtualCurrency();
    Settle();
    EXPECT_EQ(backend->Amounts(Request::AddCurrency), c.sentAdds);
    EXPECT_EQ(backend->Count(Request::SubtractCurrency), 0);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), c.stored);
    EXPECT_EQ(wallet->GetCurrentBalance(), c.stored);
    // Exactly one UI update per answer, even when both balances were already equal.
    EXPECT_EQ(uiBalances, std::vector<int>{c.stored});
    EXPECT_EQ(ServerBalance(), c.stored);
}

// Device 2500 against 2000 sends the missing 500. Device 1500 against 2000 takes the server's
// value and sends nothing.
INSTANTIATE_TEST_SUITE_P(DeviceAboveBelowOrEqual, ReconciliationTest,
                         ::testing::Values(ReconcileCase{2500, 2000, {500}, 2500}, ReconcileCase{1500, 2000, {}, 2000},
                                           ReconcileCase{2000, 2000, {}, 2000}, ReconcileCase{std::nullopt, 700, {}, 700}));

TEST_F(CoinWalletTest, OfflineChangesStayOnTheDeviceAndSettleAtTheNextLogin) {
    const std::string device = Device::UniqueIdentifier();
    backend->SetBalance(device, "GD", 2000);
    Device::SetInternetReachability(NetworkReachability::NotReachable);
    // The login has to fail as well as the network being down, or the account would not give up.
    backend->FailAll(Request::Login);
    CoinSystem* wallet = MakeWallet();
    Make<BackendAccount>("BackendAccount");
    Settle(1);
    wallet->DeductCoin(100);
    wallet->AddCoin(400, true);
    Settle(30);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 2300);
    EXPECT_EQ(backend->Count(Request::Login), 1);  // given up for this run
    EXPECT_EQ(backend->Count(Request::AddCurrency) + backend->Count(Request::SubtractCurrency), 0);
    EXPECT_EQ(backend->Balance(device), 2000);

    // The fee and the win wait as two separate entries, not as one net change of 300.
    EXPECT_EQ(CoinLedger::Entries().size(), 2u);

    // The next run, online again: the ledger goes out in order, then the balances agree.
    Restart();
    backend->StopFailing();
    // Restart() ended the first run's wallet, so the pointer must be replaced before it is used
    // again.
    wallet = MakeWallet();
    Make<BackendAccount>("BackendAccount");
    Settle();
    EXPECT_EQ(wallet->GetCurrentBalance(), 2300);
    EXPECT_EQ(backend->Amounts(Request::SubtractCurrency), std::vector<int>{100});
    // Only the ledger's 400. Had the balances been compared before the ledger went out, the gap of
    // 2300 - 2000 would have added 300 as well.
    EXPECT_EQ(backend->Amounts(Request::AddCurrency), std::vector<int>{400});
    EXPECT_EQ(backend->Balance(device), 2300);
    EXPECT_TRUE(CoinLedger::Empty());
}

TEST_F(CoinWalletTest, EnablingAndDisablingTheWalletLeavesNoHandlerBehind) {
    CoinSystem* wallet = MakeWallet();
    EXPECT_EQ(BackendAccount::GetAllVirtualCurrencyEvent.SubscriberCount(), 1);
    wallet->gameObject()->SetActive(false);
    // Disabling must unsubscribe; otherwise enabling again would leave two handlers and reconcile
    // each balance answer twice.
    EXPECT_EQ(BackendAccount::GetAllVirtualCurrencyEvent.SubscriberCount(), 0);
    wallet->gameObject()->SetActive(true);
    EXPECT_EQ(BackendAccount::GetAllVirtualCurrencyEvent.SubscriberCount(), 1);
}

TEST_F(CoinWalletTest, ASecondWalletDestroysItsOwnObjectAndKeepsNoSubscription) {
    CoinSystem* first = MakeWallet();
    SceneObject* copy = Engine::CreateObject("CopyWallet");
    copy->AddComponent<CoinSystem>();
    // The copy also carries the sync component, so the whole object has to go, not just the second
    // wallet.
    copy->AddComponent<BackendCoinSync>();
    host.Step();
    EXPECT_EQ(CoinSystem::instance().get(), first);
    EXPECT_EQ(Engine::FindObject("CopyWallet"), nullptr);
    // The copy must neither leave its own handler behind nor remove the first wallet's.
    EXPECT_EQ(BackendAccount::GetAllVirtualCurrencyEvent.SubscriberCount(), 1);
    EXPECT_TRUE(first->gameObject()->IsKeptAcrossScenes());
}

// A fresh app context sees neither the wallet nor its stored balance, and its own
// wallet is no duplicate of the other's; the first comes back when the scope ends.
TEST_F(CoinWalletTest, AFreshContextStartsWithoutTheWalletAndTheScopeBringsItBack) {
    Prefs::SetInt("CoinKey", 345);
    CoinSystem* first = MakeWallet();
    {
        // Makes a new context current until the block ends; instances and stored values are looked
        // up in the current one.
        const AppContextScope fresh(std::make_shared<AppContext>());
        EXPECT_FALSE(CoinSystem::instance());
        EXPECT_FALSE(Prefs::HasKey("CoinKey"));
        SceneObject* other = Engine::CreateObject("OtherWallet");
        CoinSystem* second = other->AddComponent<CoinSystem>();
        host.Step();
        EXPECT_EQ(CoinSystem::instance().get(), second);
        EXPECT_EQ(second->GetCurrentBalance(), 2000);
        // Destroyed and stepped inside the scope, so the clean-up runs while the wallet's own
        // context is current.
        Engine::Destroy(other);
        host.Step();
    }
    EXPECT_EQ(CoinSystem::instance().get(), first);
    EXPECT_EQ(first->GetCurrentBalance(), 345);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 345);
}
}  // namespace

// Balances stop at the ends of int instead of wrapping round. The gap between the two ends is 2^32
// - 1, which no int can hold, so it has to be worked out in a wider type and limited before it is
// sent.
TEST_F(CoinWalletTest, BalancesAtTheLimitsStopThereAndTheReconciliationDifferenceFits) {
    struct Case {
        std::string name;
        int start;
        std::function<void(CoinSystem&)> act;
        int balance;
        std::vector<int> added;  // amounts sent to the back-end
    };
    // INT_MAX - 10 plus 400 stops at INT_MAX, yet the full 400 is sent. SetCurrentBalance takes
    // the server's balance: with the device at the top the gap goes out as a single add of
    // INT_MAX, and with the device at the bottom nothing is sent.
    const std::vector<Case> cases = {
        {"win near the top", INT_MAX - 10, [](CoinSystem& w) { w.AddCoin(400, true); }, INT_MAX, {400}},
        {"fee near the bottom", INT_MIN + 10, [](CoinSystem& w) { w.DeductCoin(100); }, INT_MIN, {}},
        {"device at the top, back-end at the bottom", INT_MAX, [](CoinSystem& w) { w.SetCurrentBalance(INT_MIN); },
         INT_MAX, {INT_MAX}},
        {"device at the bottom, back-end at the top", INT_MIN, [](CoinSystem& w) { w.SetCurrentBalance(INT_MAX); },
         INT_MAX, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshInstall();
        LogInDevice();
        Prefs::SetInt("CoinKey", c.start);
        CoinSystem* wallet = MakeWallet();
        c.act(*wallet);
        Settle();
        EXPECT_EQ(wallet->GetCurrentBalance(), c.balance);
        EXPECT_EQ(Prefs::GetInt("CoinKey"), c.balance);
        EXPECT_EQ(backend->Amounts(Request::AddCurrency), c.added);
    }
}
