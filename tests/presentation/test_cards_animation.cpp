/*
 * Checks card movement, flipping and tinting by starting an animation, running the host for a
 * chosen time, and then reading transforms, parents, sound counts and colours. The shuffle is
 * checked both as a whole and at points between its phases. Each test gets a fresh animation
 * component whose three target spots are set up before any call.
 */
#include "TableFixture.h"

#include "platform/Log.h"
#include "platform/Transform.h"
#include "presentation/CardsAnimation.h"
#include "presentation/PlayingCardMechanics.h"

namespace {

class CardsAnimationTest : public TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        animation = Engine::CreateObject("Animations")->AddComponent<CardsAnimation>();
        animation->initialCardsTransform = Spot("Deck", {0, 0.05f, 0}, {-90, 90, 0})->transform();
        animation->leftHandCardsTargetTransform = Spot("Left", {0, 0.05f, 2}, {-90, 90, 0})->transform();
        animation->rightHandCardsTargetTransform = Spot("Right", {0, 0.05f, -2}, {-90, 90, 0})->transform();
    }
    CardsAnimation* animation = nullptr;
};

TEST_F(CardsAnimationTest, TheShuffleCallsBackOnceWhenTheLastLeftCardOfTheRiffleLands) {
    std::vector<SceneObject*> deck = Deck(52);
    const std::vector<SceneObject*> before = deck;
    int ended = 0;
    // Starts at a value no clock reading can give, so a callback that never ran cannot pass the
    // time check.
    double endedAt = -1;
    animation->ShuffleDeckAnim(deck, [&] { ++ended, endedAt = Engine::Time(); });
    // Running well past the expected end at 17.25 s would also reveal a second callback.
    host.RunFor(25);
    EXPECT_EQ(ended, 1);
    // 0.8 gather + 1 split + 25 x (0.01 + 0.6) + 0.2 riffle, within a frame.
    EXPECT_NEAR(endedAt, 17.25, 0.05);
    EXPECT_EQ(deck, before);
    EXPECT_EQ(animation->leftHandCardsTargetTransform->childCount(), 0);
    EXPECT_EQ(animation->rightHandCardsTargetTransform->childCount(), 0);
    Transform* spot = animation->initialCardsTransform;
    ASSERT_EQ(spot->childCount(), 52);
    // The two halves end up interleaved under the deck spot: child 0 is card 0, child 1 is card
    // 26, child 2 is card 1, and so on up to child 51, which is card 51.
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(spot->GetChild(2 * i)->gameObject(), before[static_cast<size_t>(i)]);
        EXPECT_EQ(spot->GetChild(2 * i + 1)->gameObject(), before[static_cast<size_t>(26 + i)]);
    }
}

TEST_F(CardsAnimationTest, TheShuffleDealSoundPlaysForEveryCardOfTheGatherAndOneHalfOfEachLaterStep) {
    animation->ShuffleDeckAnim(Deck(52), [] {});
    // The checkpoints follow the phases: the first second covers the gather, the next one the
    // split, and the last 20 s the riffle. Both later phases move all 52 cards but add only 26
    // sounds each.
    host.RunFor(1.0);
    EXPECT_EQ(AudioLog::Count("card_deal"), 52);
    host.RunFor(1.0);
    EXPECT_EQ(AudioLog::Count("card_deal"), 52 + 26);
    host.RunFor(20);
    EXPECT_EQ(AudioLog::Count("card_deal"), 52 + 26 + 26);
}

TEST_F(CardsAnimationTest, ACompletionSetByTheCallerReplacesTheDealSound) {
    SceneObject* a = Card("A");
    SceneObject* b = Card("B");
    // The second vector is added to the first, so the card ends at (1, 0.5, 0). With 0.2 and 0.1
    // as the times, it has not arrived after 0.2 s but has by 0.7 s.
    animation->MoveCardTo(a, {1, 0, 0}, {0, 0.5f, 0}, 0.2f, 0.1f, true);
    bool landed = false;
    // Both moves ask for the sound, but this chained handler takes the place of the one that plays
    // it. Only the move of a is heard, which gives a count of 1.
    animation->MoveCardTo(b, {2, 0, 0}, {0, 0, 0}, 0.2f, 0, true).OnComplete([&] { landed = true; });
    host.RunFor(0.2);
    EXPECT_FALSE(Near(a->transform()->position(), {1, 0.5f, 0}));
    host.RunFor(0.5);
    EXPECT_TRUE(Near(a->transform()->position(), {1, 0.5f, 0}));
    EXPECT_TRUE(landed);
    EXPECT_EQ(AudioLog::Count("card_deal"), 1);
}

struct FlipCase {
    bool rotateXAxis;
    Vec3 euler;
};

class FlipTargets : public CardsAnimationTest, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(FlipTargets, FlipTurnsTheCardToItsFixedAngles) {
    SceneObject* card = Card("C");
    // Starts from a turned pose, so the test shows that the flip ends at absolute angles and does
    // not add to the current ones.
    card->transform()->SetEulerAngles({-90, 90, 0});
    animation->FlipCard(card, 0.3f, GetParam().rotateXAxis);
    host.RunFor(1);
    // Compared as rotations because different Euler triples can mean the same pose; 360 degrees,
    // for example, equals 0.
    EXPECT_TRUE(SameRotation(card->transform()->rotation(), EulerToQuat(GetParam().euler)));
}

INSTANTIATE_TEST_SUITE_P(BothAxes, FlipTargets,
                         ::testing::Values(FlipCase{true, {90, 360, 270}}, FlipCase{false, {180, 0, 0}}));

TEST_F(CardsAnimationTest, TintingACardChangesOnlyThatCardsColourAndAgainReplacesIt) {
    auto* tint = Engine::CreateObject("Tint")->AddComponent<PlayingCardMechanics>();
    EXPECT_EQ(PlayingCardMechanics::Instance().get(), tint);
    SceneObject* one = Card("One");
    SceneObject* two = Card("Two");
    tint->ColorCard(one, {0.5f, 0.5f, 0.5f, 1});
    // The second tint must overwrite the first. If the two were multiplied, the result would be
    // (0, 0.5, 0.5, 1) and the check below would fail.
    tint->ColorCard(one, {0, 1, 1, 1});
    EXPECT_EQ(one->GetComponent<MeshRenderer>()->EffectiveColor(), (Color{0, 1, 1, 1}));
    EXPECT_EQ(two->GetComponent<MeshRenderer>()->EffectiveColor(), Color::White());
    // The cards share this material, so it must stay white: the tint belongs to the one renderer.
    EXPECT_EQ(material.color(), Color::White());
}

TEST_F(CardsAnimationTest, TintingAnObjectWithoutRendererOnlyLogs) {
    auto* tint = Engine::CreateObject("Tint")->AddComponent<PlayingCardMechanics>();
    LogCapture log;
    tint->ColorCard(Engine::CreateObject("Bare"), Color::Black());
    EXPECT_TRUE(log.Contains("No Card Renderer found"));
}

}  // namespace
