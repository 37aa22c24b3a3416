/*
 * Checks the prompt that asks for a rating once the coin balance is high enough, and the generator
 * that gives bots their names and pictures. The prompt reads balance, threshold and a done flag
 * from the preferences when it starts, and its two buttons write the threshold or the flag back
 * for later starts. The generator draws one offset for names and one for pictures, and each seat
 * counts on from there.
 */
#include <climits>

#include "ShellFixture.h"
#include "platform/AppContext.h"
#include "platform/Random.h"
#include "platform/Ui.h"
#include "shell/RandomBotProfileGenerator.h"
#include "shell/RateUs.h"

namespace {
class RateUsTest : public ShellTest {
protected:
    // The prompt with a store address configured unless the test set its own.
    RateUs* StartPrompt(int balance) {
        // An address set earlier by the test stays. A test that needs an empty address cannot use
        // this helper, because it would be filled in here.
        if (Config::GetString("store.pageUrl").empty()) Config::Set("store.pageUrl", "https://store.example.org/callbreak");
        Prefs::SetInt("CoinKey", balance);
        MakeWallet();
        MakeAudio();
        Engine::BeginBuild();
        auto* rate = Make<RateUs>("RateUs");
        rate->rateUsPanel = Engine::CreateObject("RatePanel");
        // The panel starts hidden, so finding it active after the frame means that the prompt
        // opened it.
        rate->rateUsPanel->SetActive(false);
        rate->messageText = Engine::CreateObject("RateText")->AddComponent<Text>();
        Engine::EndBuild();
        host.Step();
        return rate;
    }
};

// Adding 3500 to INT_MAX - 100 would overflow an int, so the sum has to stop at INT_MAX. A
// threshold already there stays, and as no balance is greater, the prompt is then silent for good.
TEST_F(RateUsTest, ARefusalNearTheLimitRaisesTheThresholdToTheLimit) {
    for (int threshold : {INT_MAX - 100, INT_MAX}) {
        SCOPED_TRACE(threshold);
        FreshInstall();
        Prefs::SetInt("RateUsFlagKey", threshold);
        RateUs* rate = StartPrompt(0);
        rate->OnNoButtonClick();
        EXPECT_EQ(Prefs::GetInt("RateUsFlagKey"), INT_MAX);
    }
}

TEST_F(RateUsTest, ThePromptShowsOnlyAboveTheThresholdUntilAccepted) {
    struct Case {
        int balance;
        std::optional<int> threshold;
        std::optional<int> done;
        bool shown;
    };
    // The balance has to be greater than the threshold: 7500 against 7500 stays hidden, 7501
    // shows. A missing threshold counts as 4000 and is stored along with a done flag of 0, while a
    // flag of 1 hides the prompt even at 90000.
    const Case cases[] = {
        {2000, std::nullopt, std::nullopt, false}, {4001, std::nullopt, std::nullopt, true},
        {4000, std::nullopt, std::nullopt, false}, {7500, 7500, 0, false},
        {7501, 7500, 0, true},                     {90000, 4000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        FreshInstall();
        if (c.threshold) Prefs::SetInt("RateUsFlagKey", *c.threshold);
        if (c.done) Prefs::SetInt("RateUsDoneKey", *c.done);
        RateUs* rate = StartPrompt(c.balance);
        EXPECT_EQ(rate->rateUsPanel->activeSelf(), c.shown);
        EXPECT_EQ(Prefs::GetInt("RateUsFlagKey", -1), c.threshold.value_or(4000));
        EXPECT_EQ(Prefs::GetInt("RateUsDoneKey", -1), c.done.value_or(0));
    }
}

TEST_F(RateUsTest, NoRaisesTheThresholdBy3500AndClicks) {
    RateUs* rate = StartPrompt(4001);
    rate->OnNoButtonClick();
    EXPECT_FALSE(rate->rateUsPanel->activeSelf());
    EXPECT_EQ(Prefs::GetInt("RateUsFlagKey"), 7500);
    EXPECT_EQ(AudioLog::Count("button_click"), 1);
    EXPECT_TRUE(Device::LastOpenedUrl().empty());
    // The step is added to the stored threshold and not to the balance: 4000 + 3500 = 7500, then
    // 7500 + 3500 = 11000.
    rate->OnNoButtonClick();
    EXPECT_EQ(Prefs::GetInt("RateUsFlagKey"), 11000);
}

TEST_F(RateUsTest, YesEndsTheAskingAndOpensTheStorePage) {
    Config::Set("store.pageUrl", "https://store.example.org/callbreak");
    RateUs* rate = StartPrompt(5000);
    rate->OnYesButtonClick();
    EXPECT_FALSE(rate->rateUsPanel->activeSelf());
    EXPECT_EQ(Prefs::GetInt("RateUsDoneKey"), 1);
    EXPECT_EQ(Device::LastOpenedUrl(), "https://store.example.org/callbreak");
    EXPECT_EQ(AudioLog::Count("button_click"), 0);
    // The done flag outlives the restart, so even a balance of 50000 no longer opens the prompt.
    Restart();
    EXPECT_FALSE(StartPrompt(50000)->rateUsPanel->activeSelf());
}

TEST_F(RateUsTest, WithoutAWayToRateThePromptNeverOpensAndAFailedOpeningIsShown) {
    struct Case {
        const char* address;
        bool opens;
        const char* lineAfterYes;  // null: the page opened and the panel closed
    };
    const Case cases[] = {
        {"", false, nullptr},  // no store address: nothing to rate with
        {"market://details?id=callbreak", true, RateUs::OpenFailedLine},
        {"https://store.example.org/callbreak", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FreshInstall();
        Config::Set("store.pageUrl", c.address);
        Engine::BeginBuild();
        Prefs::SetInt("CoinKey", 5000);
        MakeWallet();
        auto* rate = Make<RateUs>("RateUs");
        rate->rateUsPanel = Engine::CreateObject("RatePanel");
        rate->rateUsPanel->SetActive(false);
        rate->messageText = Engine::CreateObject("RateText")->AddComponent<Text>();
        Engine::EndBuild();
        host.Step();
        EXPECT_EQ(rate->rateUsPanel->activeSelf(), c.opens);
        if (!c.opens) continue;
        EXPECT_EQ(rate->messageText->text, RateUs::AskLine);
        rate->OnYesButtonClick();
        // After a failed opening the panel stays up to show the failure line, and the flag below
        // stays 0.
        EXPECT_EQ(rate->rateUsPanel->activeSelf(), c.lineAfterYes != nullptr);
        if (c.lineAfterYes) {
            EXPECT_EQ(rate->messageText->text, c.lineAfterYes);
        }
        EXPECT_EQ(Prefs::GetInt("RateUsDoneKey"), c.lineAfterYes ? 0 : 1);  // asked again until it opens
    }
}

class BotProfileTest : public ShellTest {
protected:
    RandomBotProfileGenerator* MakeGenerator(int spriteCount) {
        Engine::BeginBuild();
        auto* generator = Make<RandomBotProfileGenerator>("Profiles");
        // The pictures are added before EndBuild. The offsets can be read as soon as this helper
        // returns, without a frame in between.
        for (int i = 0; i < spriteCount; ++i)
            generator->boySprites.push_back(TextureRegistry::Get("avatar_" + std::to_string(i), 128, 128));
        Engine::EndBuild();
        return generator;
    }
};

TEST_F(BotProfileTest, NamesAndPicturesAreConsecutiveAndWrapOnce) {
    RandomBotProfileGenerator* generator = MakeGenerator(4);
    generator->SetOffsets(3, 16);
    const auto& names = RandomBotProfileGenerator::RandomNamesBoy;
    EXPECT_EQ(generator->GetRandomBoyName(1), names[0]);
    EXPECT_EQ(generator->GetRandomBoyName(2), names[1]);
    EXPECT_EQ(generator->GetRandomBoyName(3), names[2]);
    // With 4 pictures and offset 3, seat 0 takes picture 3 and seat 1 wraps to (3 + 1) % 4 = 0.
    // Name offset 16 is the highest one drawn, and there seat 1 already wraps to the first name.
    const int expected[] = {3, 0, 1, 2};
    for (int seat = 0; seat < 4; ++seat)
        EXPECT_EQ(generator->GetRandomBoySprit(seat), generator->boySprites[static_cast<size_t>(expected[seat])]);
}

TEST_F(BotProfileTest, OffsetsAreDrawnInRangeAndFollowTheSeed) {
    bool sawHighest = false;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        Random::Seed(seed);
        RandomBotProfileGenerator* generator = MakeGenerator(6);
        ASSERT_GE(generator->AvatarOffset(), 0);
        ASSERT_LE(generator->AvatarOffset(), 3);
        ASSERT_GE(generator->NameOffset(), 0);
        ASSERT_LE(generator->NameOffset(), 16);
        // Both offsets have to reach their highest value under the same seed. That is one of 4 *
        // 17 = 68 combinations, so 200 seeds leave ample room for it, and fixed seeds give the
        // same outcome on each run.
        sawHighest = sawHighest || (generator->AvatarOffset() == 3 && generator->NameOffset() == 16);
        Random::Seed(seed);
        EXPECT_EQ(MakeGenerator(6)->NameOffset(), generator->NameOffset());
        // Both generators of this turn live until here, which the comparison above needs; the next
        // seed then starts with an empty engine.
        Engine::Reset();
        AppContext::InstallFresh();
    }
    EXPECT_TRUE(sawHighest);
}
}  // namespace
