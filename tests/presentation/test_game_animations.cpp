/*
 * Runs the deal, the playing of a card and the collection of a trick against a table of marker
 * objects. The fixture links a disabled game manager, the card animations and the game animations,
 * then gives each seat a holder, a played-card spot and a recording script. Tests call one
 * animation, check what must be true before any frame runs, and then advance the host to check the
 * end state and the callbacks.
 */
#include "TableFixture.h"

#include "game/GameManager.h"
#include "game/PlayerAndAI.h"
#include "platform/Transform.h"
#include "presentation/CardsAnimation.h"
#include "presentation/GameAnimations.h"

namespace {

// A seat that only notes when it is handed its cards.
class DealtSeat : public PlayerAndAI {
public:
    DealtSeat(std::vector<int>* order, int seat) : order(order), seat(seat) {}
    // All seats append to the same list, so it shows the order across seats as well as whether
    // each was called.
    void SetCards(const std::vector<CallBreakCard*>&, const std::vector<SceneObject*>&) override {
        order->push_back(seat);
    }
    // Points to the fixture's dealtOrder; the seat does not own it.
    std::vector<int>* order;
    int seat;
};

class GameAnimationsTest : public TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        SceneObject* root = Engine::CreateObject("Table");
        manager = root->AddComponent<GameManager>();
        manager->SetEnabled(false);  // only its deal lists and spots are used here
        cards = root->AddComponent<CardsAnimation>();
        anim = root->AddComponent<GameAnimations>();
        anim->cardsAnimation = cards;
        anim->gameManager = manager;
        anim->deckParentTransform = Spot("Deck", {0, 0.05f, 0})->transform();
        manager->playerAvatarPositionTransform = Spot("Avatar", {-4, 0.3f, 8})->transform();
        // Index i ties together the holder, the played-card spot and the script of one seat, so
        // the three lists must be filled in step. Seat 0 is the human player.
        for (int i = 0; i < 4; ++i) {
            anim->playerPositionTransforms.push_back(Spot("Holder" + std::to_string(i), holderSpots[i])->transform());
            anim->playerPlayedCardsTransforms.push_back(
                Spot("Played" + std::to_string(i), {0.5f * i, 0.2f, 1})->transform());
            manager->playerScripts.push_back(
                Engine::CreateObject("Seat" + std::to_string(i))->AddComponent<DealtSeat>(&dealtOrder, i));
        }
        // Explicit durations let the tests reason about time. The deal callback, for instance, is
        // expected at 0.4 s, the value of cardToAiDur.
        anim->playedCardMoveDur = 0.3f;
        anim->playedCardRotationDur = 0.25f;
        anim->cardToAiDur = 0.4f;
        anim->cardsToWinningCardMoveDur = 0.2f;
        anim->winningCardSizeChangeDur = 0.1f;
        anim->winningCardToAvatarDur = 0.3f;
        anim->winningCardSizeDecreaseDur = 0.15f;
    }
    // A trick of four played cards at their table spots, card scale 1.5.
    std::vector<SceneObject*> Trick() {
        std::vector<SceneObject*> trick;
        for (int i = 0; i < 4; ++i) {
            SceneObject* card = Card(std::string("T").append(std::to_string(i)), {0.5f * i, 0.2f, 1});
            // A scale other than 1 matters here: a collection that reset cards to 1 instead of
            // their earlier scale would be caught.
            card->transform()->SetLocalScale({1.5f, 1.5f, 1});
            // Frame is switched on as it is after a card has been played, so the later check that
            // it is off again proves something.
            card->transform()->GetChild(2)->gameObject()->SetActive(true);
            trick.push_back(card);
        }
        return trick;
    }

    Vec3 holderSpots[4] = {{-4, 0.1f, 0}, {0, 0.1f, 8}, {4, 0.1f, 0}, {0, 0.1f, -8}};
    GameManager* manager = nullptr;
    CardsAnimation* cards = nullptr;
    GameAnimations* anim = nullptr;
    std::vector<int> dealtOrder;
};

TEST_F(GameAnimationsTest, TheDealHandsOutSeatsZeroToThreeAtOnceAndCallsBackAfterTheFlight) {
    // Both outer lists need one entry per seat before they are indexed. The inner card-data lists
    // can stay empty because DealtSeat ignores what it receives.
    manager->distributingPlayerCardsGO.assign(4, {});
    manager->distributingPlayerCards.assign(4, {});
    // Names run from D0 to D51 without repeats; seat 2, card 5 becomes D31.
    for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 13; ++c) manager->distributingPlayerCardsGO[s].push_back(Card(std::string("D").append(std::to_string(s * 13 + c))));
    int called = 0;
    double calledAt = -1;
    anim->CardsDistributionAnimation({}, [&] { ++called, calledAt = Engine::Time(); });
    // No frame has run yet, so all four seats must have been given their cards inside the call
    // itself, in seat order.
    EXPECT_EQ(dealtOrder, (std::vector<int>{0, 1, 2, 3}));
    Transform* human = anim->playerPositionTransforms[0];
    // The human holder was placed at (-4, 0.1, 0), but the call has already moved it to the deck,
    // with its 13 cards attached, ready to fly out.
    EXPECT_TRUE(Near(human->position(), anim->deckParentTransform->position()));
    EXPECT_EQ(human->childCount(), 13);
    host.RunFor(1);
    EXPECT_EQ(called, 1);
    EXPECT_NEAR(calledAt, 0.4, 0.02);
    EXPECT_TRUE(Near(human->localScale(), {1, 1, 1}));
    // The computer holders also reach their own spots but shrink to nothing, while the human one
    // ends at full size.
    for (int s = 1; s < 4; ++s) {
        EXPECT_TRUE(Near(anim->playerPositionTransforms[s]->position(), holderSpots[s]));
        EXPECT_TRUE(Near(anim->playerPositionTransforms[s]->localScale(), {0, 0, 0}));
    }
}

TEST_F(GameAnimationsTest, APlayedCardShowsItselfSoundsAtOnceAndReportsItsPlaceInTheTrick) {
    SceneObject* card = Card("P");
    // The card starts inactive so that the check after the call shows the animation itself
    // switched it on.
    card->SetActive(false);
    int reported = -1;
    // The two numbers have separate uses: 2 is the place in the trick, handed back through the
    // callback, and 3 picks the table spot. Different values reveal a mix-up.
    anim->PlayerPlayedCardsAnimation(card, 2, 3, [&](int i) { reported = i; });
    EXPECT_TRUE(card->activeSelf());
    EXPECT_EQ(AudioLog::Count("card_playing"), 1);
    EXPECT_EQ(card->transform()->parent(), anim->playerPlayedCardsTransforms[3]);
    // One second outlasts both the 0.3 s move and the 0.25 s rotation. By then Shadow is off and
    // Frame is on.
    host.RunFor(1);
    EXPECT_EQ(reported, 2);
    EXPECT_FALSE(ChildShown(card, 1));
    EXPECT_TRUE(ChildShown(card, 2));
    EXPECT_TRUE(Near(card->transform()->position(), anim->playerPlayedCardsTransforms[3]->position()));
}

struct WinnerCase {
    int winner;
    int trickWinSounds;
};

class Collection : public GameAnimationsTest, public ::testing::WithParamInterface<WinnerCase> {};

TEST_P(Collection, TheTrickFliesToItsWinnerAndIsParkedHiddenUnderTheDeck) {
    const std::vector<SceneObject*> trick = Trick();
    std::vector<std::string> steps;
    Vec3 landedAt{};
    anim->TrickWinnerCardsAnimation(
        trick, trick[1], GetParam().winner,
        [&](int w) {
            steps.push_back(std::string("count ").append(std::to_string(w)));
            // The position has to be read inside this callback, because the card is later moved
            // under the deck and its landing place is lost.
            landedAt = trick[1]->transform()->position();
        },
        [&] { steps.push_back("done"); });
    // The four collection durations add up to 0.75 s, so 3 s leaves ample room for both callbacks.
    host.RunFor(3);
    EXPECT_EQ(steps, (std::vector<std::string>{std::string("count ").append(std::to_string(GetParam().winner)), "done"}));
    // A human win flies to the avatar spot instead of the seat's holder. Winner 2 goes to holder 2
    // at (4, 0.1, 0).
    const Transform* target = GetParam().winner == 0 ? manager->playerAvatarPositionTransform
                                                     : anim->playerPositionTransforms[GetParam().winner];
    EXPECT_TRUE(Near(landedAt, target->position(), 1e-3f));
    EXPECT_EQ(AudioLog::Count("hand_win"), GetParam().trickWinSounds);
    // Every card, not just the winning one, must be back in its resting form: hidden, under the
    // deck, at scale 1.5, with Shadow on and Frame off.
    for (SceneObject* card : trick) {
        EXPECT_FALSE(card->activeSelf());
        EXPECT_EQ(card->transform()->parent(), anim->deckParentTransform);
        EXPECT_TRUE(Near(card->transform()->localScale(), {1.5f, 1.5f, 1}));
        EXPECT_TRUE(ChildShown(card, 1));
        EXPECT_FALSE(ChildShown(card, 2));
    }
}

// The win sound is expected for seat 0 only; computer winners collect in silence.
INSTANTIATE_TEST_SUITE_P(HumanAndComputerWinners, Collection,
                         ::testing::Values(WinnerCase{0, 1}, WinnerCase{2, 0}, WinnerCase{3, 0}));

}  // namespace
