/*
 * Tests the daily bonus panel: when it is offered, how it opens, and what collecting does. The
 * fixture builds a hidden panel on a fixed date, 15 March 2026. Collecting credits the wallet and
 * sends its requests within the click itself, while the coin label counts up and the panel leaves
 * over the following frames. Tests therefore check balances straight after the click and step
 * frames before checking the label and layout.
 */
#include <climits>

#include "ShellFixture.h"
#include "platform/Ui.h"
#include "shell/DailyBonus.h"

namespace {
// Notes the name of its object each time that object becomes active.
class EnableRecorder : public Component {
public:
    // One list shared by every recorder, so it keeps the order across objects. It outlives a test
    // and must be cleared before use.
    static inline std::vector<std::string> enabled;
    void OnEnable() override { enabled.push_back(gameObject()->name); }
};

class DailyBonusTest : public ShellTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the date, audio and scene objects below are placed
        // in the environment it prepares.
        ShellTest::SetUp();
        SetToday(2026, 3, 15);
        MakeAudio();
        SceneObject* back = Engine::CreateObject("BonusBackground");
        background = back->AddComponent<CanvasGroup>();
        background->alpha = 0;
        back->SetActive(false);
        SceneObject* body = Engine::CreateObject("BonusContent");
        content = body->AddComponent<RectTransform>();
        content->anchoredPosition = {0, 1500};
        coinText = Engine::CreateObject("CoinText")->AddComponent<Text>();
        bonus = body->AddComponent<DailyBonus>();
        bonus->background = background;
        bonus->contentHolder = content;
        bonus->playerCoinText = coinText;
    }
    // Steps frames, recording every new text of the coin label.
    std::vector<std::string> RecordCountUp(int frames) {
        std::vector<std::string> shown{coinText->text};
        for (int i = 0; i < frames; ++i) {
            host.Step();
            // Notes changes only, so frames without a new text add nothing. Two steps within one
            // frame would show up as a single entry.
            if (shown.back() != coinText->text) shown.push_back(coinText->text);
        }
        return shown;
    }
    CanvasGroup* background = nullptr;
    RectTransform* content = nullptr;
    Text* coinText = nullptr;
    DailyBonus* bonus = nullptr;
};

TEST_F(DailyBonusTest, AvailabilityComparesOnlyTheDayOfTheMonth) {
    EXPECT_TRUE(bonus->IsDailyBonusAvailable(0));
    EXPECT_TRUE(bonus->IsDailyBonusAvailable(14));
    EXPECT_FALSE(bonus->IsDailyBonusAvailable(15));
    SetToday(2026, 4, 15);
    // The stored 15 could be from March, yet it blocks 15 April too, because no month is stored.
    EXPECT_FALSE(bonus->IsDailyBonusAvailable(15));
}

TEST_F(DailyBonusTest, OpeningShowsTheBackgroundThenTheBodyAndSettlesAtTheShownPlace) {
    // The fixture's own content object is already active, so opening would not enable it. A
    // separate inactive body lets the order be recorded.
    SceneObject* panelBody = Engine::CreateObject("SeparateContent");
    auto* body = panelBody->AddComponent<RectTransform>();
    body->anchoredPosition = {0, 1500};
    panelBody->SetActive(false);
    background->gameObject()->AddComponent<EnableRecorder>();
    panelBody->AddComponent<EnableRecorder>();
    bonus->contentHolder = body;
    EnableRecorder::enabled.clear();

    bonus->ShowDailyBonusPanel();
    // Checked before any frame is stepped, so both objects must be activated within the call, the
    // background first.
    EXPECT_EQ(EnableRecorder::enabled, (std::vector<std::string>{"BonusBackground", "SeparateContent"}));
    host.RunFor(0.05);
    EXPECT_FLOAT_EQ(background->alpha, 0.7f);
    EXPECT_FLOAT_EQ(body->anchoredPosition.y, 0);
}

TEST_F(DailyBonusTest, CollectingCreditsAtOnceAndCountsTheTextUpInStepsOf20) {
    Prefs::SetInt("CoinKey", 1900);
    CoinSystem* wallet = MakeWallet();
    Make<BackendAccount>("BackendAccount");  // logs in; the account never collected, so the panel opens
    Settle();
    ASSERT_TRUE(bonus->IsShown());
    // Set by hand to give the count a known first text.
    coinText->text = "1900";
    const int clicksBefore = AudioLog::Count("button_click");

    bonus->OnCollectButtonClick();
    EXPECT_EQ(wallet->GetCurrentBalance(), 2900);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), 2900);
    EXPECT_EQ(AudioLog::Count("button_click"), clicksBefore + 1);

    const std::vector<std::string> shown = RecordCountUp(120);
    // 1000 coins in steps of 20 make 50 changes, plus the starting text. The 120 frames leave room
    // for them.
    ASSERT_EQ(shown.size(), 51u);  // the start value, then 50 steps
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], std::to_string(1900 + 20 * static_cast<int>(i)));
    Settle();
    EXPECT_EQ(backend->UserData(Device::UniqueIdentifier(), "DailyBonus"), "15");
    // The login raised the server to the device's 1900, and the gift adds 1000.
    EXPECT_EQ(ServerBalance(), 2900);
    EXPECT_FALSE(background->gameObject()->activeSelf());
    EXPECT_FLOAT_EQ(content->anchoredPosition.y, 1500);
}

TEST_F(DailyBonusTest, ASecondTapWhileThePanelLeavesCreditsNothing) {
    MakeWallet();
    bonus->ShowDailyBonusPanel();
    host.Step();
    bonus->OnCollectButtonClick();
    // Comes before any frame has passed, while the panel is still on screen. A second credit would
    // give 4000 instead of 3000.
    bonus->OnCollectButtonClick();
    Settle();
    EXPECT_EQ(CoinSystem::instance()->GetCurrentBalance(), 3000);
    EXPECT_EQ(coinText->text, "3000");
}

}  // namespace

TEST_F(DailyBonusTest, CollectingStoresTheCoinsBeforeTheDayAndStopsAtTheWalletsLimit) {
    // Adding the gift of 1000 would pass the top of int by 500, so the balance has to stop at
    // INT_MAX.
    Prefs::SetInt("CoinKey", INT_MAX - 500);
    CoinSystem* wallet = MakeWallet();
    Make<BackendAccount>("BackendAccount");
    Settle();
    ASSERT_TRUE(bonus->IsShown());
    // Drops the login and its follow-up requests, so that the indexes below count from the click.
    backend->ClearCalls();
    bonus->OnCollectButtonClick();
    EXPECT_EQ(wallet->GetCurrentBalance(), INT_MAX);
    EXPECT_EQ(Prefs::GetInt("CoinKey"), INT_MAX);
    const auto& calls = backend->Calls();
    // Both requests are made inside the click, as no frame has been stepped since.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, FakeBackendClient::Request::AddCurrency);  // the gift first: a crash after it only offers it again
    EXPECT_EQ(calls[1].kind, FakeBackendClient::Request::UpdateUserData);
    const std::vector<std::string> shown = RecordCountUp(120);
    // The label must end on the limited balance, not on the start plus 1000, which does not fit an
    // int.
    EXPECT_EQ(shown.back(), std::to_string(INT_MAX));
}
