/*
 * Drives the human seat with simulated time and pointer touches, and checks where its cards lie,
 * how they are tinted and which touch plays one. The usual path is Deal, which waits for the
 * layout, SpreadHand, which moves the cards apart, AskForCard, which opens a request, and Touch,
 * which presses and releases at a point seen through the camera. The answer arrives in played,
 * after which the remaining hand lays itself out again. Touches count only while a request is
 * open, so AskForCard must come before the touch that is meant to play.
 */
#include <cmath>

#include "game/GameLogic.h"
#include "game/RulesFixture.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Physics.h"
#include "platform/Renderer.h"
#include "platform/Transform.h"
#include "platform/Ui.h"
#include "players/Player.h"
#include "presentation/CardsAnimation.h"
#include "presentation/PlayingCardMechanics.h"

namespace {
const Color kDimmed{0.5f, 0.5f, 0.5f, 1};

// A quaternion and its negative are the same rotation, hence the absolute value. The dot product
// is the cosine of half the angle between them, so 0.99999 accepts about half a degree, well below
// the 1.5 degrees between neighbours in a full hand.
bool SameRotation(Quat a, Vec3 euler) { return std::abs(glm::dot(a, EulerToQuat(euler))) > 0.99999f; }
}  // namespace

// The human seat with real animation and tint components, a camera looking straight
// down at the table, and card objects that carry a renderer and a collider.
class PlayerTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        SceneObject* table = Engine::CreateObject("Table");
        animation = table->AddComponent<CardsAnimation>();
        mechanics = table->AddComponent<PlayingCardMechanics>();
        logic = table->AddComponent<GameLogic>();
        logic->cardsHelper = cardsHelper;
        logic->gameManager = gameManager;
        SceneObject* cameraObject = Engine::CreateObject("Camera");
        cameraObject->transform()->SetPosition(Vec3(0, 20, 0));
        cameraObject->transform()->SetEulerAngles(Vec3(90, 0, 0));
        camera = cameraObject->AddComponent<Camera>();
        pivotObject = Engine::CreateObject("Pivot");
        // ArcPosition expects this x, 4, as the base of the cards' z, and this y, -2, as the base
        // of their x; a changed pivot needs the same change there.
        pivotObject->transform()->SetPosition(Vec3(4, -2, 9));

        SceneObject* canvas = Engine::CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<RectTransform>();
        SceneObject* indicator = Engine::CreateObject("TurnIndicator", canvas->transform());
        indicatorRect = indicator->AddComponent<RectTransform>();
        // The indicator is visible while a card is awaited; as a raycast target it could count as
        // UI under the finger and swallow the touch.
        indicator->AddComponent<Image>()->raycastTarget = false;
        overlay = Engine::CreateObject("Overlay", canvas->transform());
        overlay->AddComponent<RectTransform>()->Stretch();
        overlay->AddComponent<Image>();
        // Covers the whole canvas once active, so it stays off except where a test wants touches
        // blocked.
        overlay->SetActive(false);

        Engine::BeginBuild();
        SceneObject* seat = Engine::CreateObject("Player");
        player = seat->AddComponent<Player>();
        player->cardsHelper = cardsHelper;
        player->gameManager = gameManager;
        player->cardsAnimation = animation;
        player->playingCardMechanics = mechanics;
        player->gameLogic = logic;
        player->camera = camera;
        player->pivot = pivotObject->transform();
        player->turnIndicatorTrans = indicatorRect;
        // The indicator grows by 0.2 in 0.25 s and shrinks back in the same time, so one loop
        // takes 0.5 s; the sample times in the loop test follow from these two values.
        player->turnIndicatorSizeOffset = Vec3(0.2f, 0.2f, 0);
        player->turnIndicatorSizeChangeDur = 0.25f;
        player->cardDisabledColor = kDimmed;
        Engine::EndBuild();
        host.Step();  // Start
    }
    void TearDown() override {
        RulesTest::TearDown();
    }
    std::vector<SceneObject*> CardObjects(const std::vector<CallBreakCard*>& cards) {
        std::vector<SceneObject*> objects;
        for (const CallBreakCard* c : cards) {
            SceneObject* o = Engine::CreateObject(Name(c));
            o->AddComponent<MeshRenderer>();
            o->AddComponent<BoxCollider>()->size = Vec3(1, 1.4f, 0.02f);
            objects.push_back(o);
        }
        return objects;
    }
    // Adds to the hand and does not replace it: dealing 3 cards and then 9 leaves 12. One second
    // is twice the half second a layout needs, so the cards are at rest afterwards.
    void Deal(const std::string& hand) {
        std::vector<CallBreakCard*> cards = Cards(hand);
        player->SetCards(cards, CardObjects(cards));
        host.RunFor(1);
    }
    // Spreads the hand flat on the table, 3 units apart, so each card can be touched.
    void SpreadHand() {
        for (size_t i = 0; i < player->distributedCardsGO.size(); ++i) {
            Transform* t = player->distributedCardsGO[i]->transform();
            // Card 0 stands at x = -6, card 1 at -3, card 2 at 0. The colliders are 1 wide, so a
            // touch at one card's centre cannot reach its neighbour.
            t->SetPosition(Vec3(-6 + 3 * static_cast<float>(i), 0.75f, 0));
            t->SetEulerAngles(Vec3(90, 0, 0));
        }
    }
    void Touch(Vec3 world) {
        const Vec3 screen = camera->WorldToScreenPoint(world);
        // A point behind the camera has no usable screen position. The assertion leaves this
        // helper only; the calling test goes on.
        ASSERT_GT(screen.z, 0);
        Input::PointerDown(Vec2(screen.x, screen.y), true);
        // Press and release get a step each, so the seat sees them in separate frames.
        host.Step();
        Input::PointerUp(Vec2(screen.x, screen.y), true);
        host.Step();
    }
    void Touch(SceneObject* card) { Touch(card->transform()->position()); }
    struct Played { std::string card; std::string object; int index = -1; int calls = 0; };
    // The card request; its answer lands in `played` (returned for reading).
    const Played& AskForCard(const std::string& trick, int index) {
        played = Played{};
        player->GiveCard(Cards(trick), index, [this](CallBreakCard* card, SceneObject* object, int i) {
            ++played.calls;
            played.card = Name(card);
            played.object = object->name;
            played.index = i;
            // The object must still be in the hand when the callback runs; the seat removes it
            // afterwards, so the receiver can rely on finding it there.
            EXPECT_NE(std::find(player->distributedCardsGO.begin(), player->distributedCardsGO.end(), object),
                      player->distributedCardsGO.end());
        });
        return played;
    }
    Vec3 ArcPosition(int i, int n) const {
        // Half the opening angle in degrees: 9 for 13 cards, and 2 / 12 * 9 = 1.5 for three, so
        // small hands keep the spacing of a full one.
        const float s = static_cast<float>(n - 1) / 12.f * 9.f;
        // Runs from 90 + s for the first card to 90 - s for the last: with 13 cards 99, 90 and 81
        // degrees at i = 0, 6 and 12. It divides by n - 1, so n must be at least 2; the tests
        // check pairs and single cards against MidPosition instead.
        const float theta = glm::radians(90 + s - 2 * s * static_cast<float>(i) / static_cast<float>(n - 1));
        // The radius of 2500 is taken off again, so a card at 90 degrees, where the sine is 1 and
        // the cosine 0, lands on x = -2 and z = 4.
        return Vec3(-2 + 2500 * std::sin(theta) - 2500, 0.75f, 4 + 2500 * std::cos(theta));
    }

    HeadlessHost host;
    Played played;
    CardsAnimation* animation = nullptr;
    PlayingCardMechanics* mechanics = nullptr;
    GameLogic* logic = nullptr;
    Camera* camera = nullptr;
    SceneObject* pivotObject = nullptr;
    RectTransform* indicatorRect = nullptr;
    SceneObject* overlay = nullptr;
    Player* player = nullptr;
};

TEST_F(PlayerTest, AThirteenCardHandFansOutOnTheArc) {
    LogCapture log;
    Deal("H_2 H_3 H_4 H_5 C_2 C_3 C_4 D_2 D_3 D_4 S_2 S_3 S_4");
    EXPECT_TRUE(log.Contains("Repositioning cards"));
    EXPECT_TRUE(log.Contains("Getting 13 card positions"));
    ASSERT_EQ(player->distributedCardsGO.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        const Transform* t = player->distributedCardsGO[static_cast<size_t>(i)]->transform();
        // Each card lies 0.001 below the one before it, which keeps overlapping cards from sharing
        // a plane and puts the first on top.
        const Vec3 expected = ArcPosition(i, 13) + Vec3(0, -0.001f * static_cast<float>(i), 0);
        EXPECT_NEAR(glm::distance(t->position(), expected), 0, 0.01) << "card " << i;
        // The tilt runs from -9 to 9 in 12 steps of 1.5 degrees, with card 6 upright at 0.
        EXPECT_TRUE(SameRotation(t->rotation(), Vec3(90, 90, -9 + 1.5f * static_cast<float>(i)))) << "card " << i;
    }
    EXPECT_NEAR(glm::distance(player->MidPosition(), ArcPosition(6, 13)), 0, 0.01);
    EXPECT_NEAR(ArcPosition(6, 13).z, 4, 1e-3) << "the middle card stands at 90 degrees";
}

TEST_F(PlayerTest, ArcCardsTurnInThreeTenthsOfASecondAndEveryLayoutMovesInHalf) {
    std::vector<CallBreakCard*> arc = Cards("H_2 H_3 H_4");
    player->SetCards(arc, CardObjects(arc));
    // 0.4 s falls between the two durations: the turn of 0.3 s is over, the move of 0.5 s is not.
    host.RunFor(0.4);
    // Three cards still tilt by the full 9 degrees, although their positions span just 1.5 to each
    // side: the tilt does not shrink with the hand as the spacing does.
    const std::vector<float> tilts{9, 0, -9};
    for (size_t i = 0; i < 3; ++i) {
        const Transform* t = player->distributedCardsGO[i]->transform();
        EXPECT_TRUE(SameRotation(t->rotation(), Vec3(90, 90, -tilts[i]))) << "turned by 0.3 s, card " << i;
        EXPECT_GT(glm::distance(t->position(), ArcPosition(static_cast<int>(i), 3)), 1e-3) << "still moving, card " << i;
    }
    // Now 0.55 s in total, just past the end of the move.
    host.RunFor(0.15);
    for (size_t i = 0; i < 3; ++i) {
        const Vec3 expected = ArcPosition(static_cast<int>(i), 3) + Vec3(0, -0.001f * static_cast<float>(i), 0);
        EXPECT_NEAR(glm::distance(player->distributedCardsGO[i]->transform()->position(), expected), 0, 0.01) << i;
    }

    // SetCards adds to the hand, so both lists are emptied together; otherwise the pair would
    // become cards 4 and 5 of an arc.
    player->distributedCards.clear();
    player->distributedCardsGO.clear();
    std::vector<CallBreakCard*> pair = Cards("C_2 C_3");
    player->SetCards(pair, CardObjects(pair));
    host.RunFor(0.4);
    // A pair leaves the arc rules: its turn lasts as long as its move, so at 0.4 s it has not
    // reached the tilt of 8 degrees, and at 0.55 s it has.
    EXPECT_FALSE(SameRotation(player->distributedCardsGO[0]->transform()->rotation(), Vec3(90, 90, -8)))
        << "a pair turns over 0.5 s";
    host.RunFor(0.15);
    EXPECT_TRUE(SameRotation(player->distributedCardsGO[0]->transform()->rotation(), Vec3(90, 90, -8)));
}

TEST_F(PlayerTest, SmallHandsUseThePreviousMiddleAndEvenHandsKeepIt) {
    Deal("H_2 H_3 H_4");
    const Vec3 mid = player->MidPosition();
    // The middle card of three, index 1, sits at 90 degrees and sets the middle that the smaller
    // hands below are placed around.
    EXPECT_NEAR(glm::distance(mid, ArcPosition(1, 3)), 0, 0.01);
    const std::vector<float> tilts{9, 0, -9};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(SameRotation(player->distributedCardsGO[i]->transform()->rotation(), Vec3(90, 90, -tilts[i])));

    SpreadHand();
    Touch(player->distributedCardsGO[2]);  // not asked yet: ignored
    EXPECT_EQ(player->distributedCards.size(), 3u);
    AskForCard("", 0);
    Touch(player->distributedCardsGO[2]);
    host.RunFor(1);
    ASSERT_EQ(player->distributedCardsGO.size(), 2u);
    // Two cards sit 0.08 to either side of the remembered middle in z, tilted 8 degrees apart from
    // upright, with the first 0.001 higher so that it lies on top.
    EXPECT_NEAR(glm::distance(player->distributedCardsGO[0]->transform()->position(), mid + Vec3(0, 0.001f, -0.08f)), 0, 1e-4);
    EXPECT_NEAR(glm::distance(player->distributedCardsGO[1]->transform()->position(), mid + Vec3(0, 0, 0.08f)), 0, 1e-4);
    EXPECT_TRUE(SameRotation(player->distributedCardsGO[0]->transform()->rotation(), Vec3(90, 90, -8)));
    EXPECT_TRUE(SameRotation(player->distributedCardsGO[1]->transform()->rotation(), Vec3(90, 90, 8)));

    SpreadHand();
    AskForCard("", 1);
    Touch(player->distributedCardsGO[0]);
    host.RunFor(1);
    ASSERT_EQ(player->distributedCardsGO.size(), 1u);
    // The last card goes exactly to the remembered middle with no tilt, and that middle does not
    // change with the cards played.
    EXPECT_NEAR(glm::distance(player->distributedCardsGO[0]->transform()->position(), mid), 0, 1e-4);
    EXPECT_TRUE(SameRotation(player->distributedCardsGO[0]->transform()->rotation(), Vec3(90, 90, 0)));
    EXPECT_EQ(player->MidPosition(), mid);
}

TEST_F(PlayerTest, AnEvenHandHasNoMiddleCard) {
    Deal("H_2 H_3 H_4");
    const Vec3 mid = player->MidPosition();
    Deal("C_2 C_3 C_4 C_5 C_6 C_7 C_8 C_9 C_10");  // 12 cards now
    EXPECT_EQ(player->distributedCards.size(), 12u);
    // With 12 cards 90 degrees falls between index 5 and 6, so no card can give a new middle and
    // the one from three cards stays.
    EXPECT_EQ(player->MidPosition(), mid);
    const Transform* first = player->distributedCardsGO[0]->transform();
    EXPECT_NEAR(glm::distance(first->position(), ArcPosition(0, 12)), 0, 0.01);
}

TEST_F(PlayerTest, ALegalTouchPlaysTheCardAndClosesTheHand) {
    Deal("H_3 H_9 C_2 S_5");
    SpreadHand();
    SceneObject* indicator = indicatorRect->gameObject();
    EXPECT_FALSE(indicator->activeSelf());
    // H_9 follows the led heart and beats H_5, so it is legal in both variants. The index 2 is
    // passed through and must come back unchanged in the answer.
    AskForCard("H_5", 2);
    EXPECT_TRUE(indicator->activeSelf());
    EXPECT_TRUE(player->IsSelectingCard());
    Touch(player->distributedCardsGO[1]);  // H_9
    EXPECT_EQ(played.calls, 1);
    EXPECT_EQ(played.card, "H_9");
    EXPECT_EQ(played.object, "H_9");
    EXPECT_EQ(played.index, 2);
    EXPECT_FALSE(indicator->activeSelf());
    EXPECT_FALSE(player->IsSelectingCard());
    EXPECT_TRUE(player->PlayableCardsIndexes().empty());
    // Playing closes the request completely: the card is gone, the others keep their order, the
    // list of legal cards is empty and no tint is left behind.
    EXPECT_EQ(Names(player->distributedCards), "H_3 C_2 S_5");
    for (SceneObject* card : player->distributedCardsGO)
        EXPECT_EQ(card->GetComponent<MeshRenderer>()->EffectiveColor(), Color::White());
    host.RunFor(1);
    EXPECT_NEAR(glm::distance(player->distributedCardsGO[0]->transform()->position(), ArcPosition(0, 3)), 0, 0.01);
}

TEST_F(PlayerTest, TouchesOffTheLegalCardsAreIgnored) {
    Deal("H_3 H_9 C_2 S_5");
    SpreadHand();
    SceneObject* stranger = CardObjects(Cards("D_K"))[0];
    // The spread hand takes x = -6, -3, 0 and 3, so 6 is the next free place, where no card of the
    // seat can be hit by mistake.
    stranger->transform()->SetPosition(Vec3(6, 0.75f, 0));
    stranger->transform()->SetEulerAngles(Vec3(90, 0, 0));
    SceneObject* felt = Engine::CreateObject("Felt");
    // A thin slab at height 0, below the cards at 0.75, so a touch beside them hits a collider
    // that is not a card.
    felt->AddComponent<BoxCollider>()->size = Vec3(100, 0.1f, 100);
    // A collider on a child of a legal card is not the card itself.
    SceneObject* part = Engine::CreateObject("Part", player->distributedCardsGO[1]->transform());
    part->AddComponent<BoxCollider>()->size = Vec3(1, 1.4f, 0.02f);
    // Moved away from its parent in world space, so the touch meets this collider and not that of
    // H_9.
    part->transform()->SetPosition(Vec3(-3, 0.75f, 6));
    AskForCard("H_5", 1);
    Touch(player->distributedCardsGO[2]);  // C_2: dimmed
    Touch(stranger);                       // another seat's card
    Touch(Vec3(0, 0, 6));                  // the table
    Touch(part);                           // a child of H_9
    overlay->SetActive(true);
    Touch(player->distributedCardsGO[1]);  // legal, but under interactive UI
    // Five ignored touches must leave the request as it was: no answer, the indicator still on and
    // all four cards in hand.
    EXPECT_EQ(played.calls, 0);
    EXPECT_TRUE(player->IsSelectingCard());
    EXPECT_TRUE(indicatorRect->gameObject()->activeSelf());
    EXPECT_EQ(player->distributedCards.size(), 4u);
    overlay->SetActive(false);
    // The same touch now plays the card, which shows that the overlay alone held it back and that
    // the misses did not use up the request.
    Touch(player->distributedCardsGO[1]);
    EXPECT_EQ(played.calls, 1);
}

TEST_F(PlayerTest, IllegalCardsAreDimmedWhileACardIsAwaited) {
    Deal("H_3 H_9 C_2 S_5");
    // Both hearts beat the led H_2, so both stay white; the club and the spade do not follow suit
    // and are dimmed.
    AskForCard("H_2", 1);
    const std::vector<Color> expected{Color::White(), Color::White(), kDimmed, kDimmed};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(player->distributedCardsGO[i]->GetComponent<MeshRenderer>()->EffectiveColor(), expected[i]) << i;
}

TEST_F(PlayerTest, NothingIsTintedWhenEveryCardIsLegal) {
    Deal("H_3 H_9 C_2 S_5");
    AskForCard("", 0);
    EXPECT_EQ(player->PlayableCardsIndexes().size(), 4u) << "a later lead: every card";
    for (SceneObject* card : player->distributedCardsGO) {
        // An empty block is a stronger check than a white colour: it shows that no override was
        // written, where EffectiveColor would read white either way.
        MaterialPropertyBlock block;
        card->GetComponent<MeshRenderer>()->GetPropertyBlock(block);
        EXPECT_TRUE(block.IsEmpty());
    }
}

TEST_F(PlayerTest, TheTurnIndicatorPopsInALoop) {
    const float rest = indicatorRect->transform()->localScale().x;
    for (int loop = 0; loop < 2; ++loop) {
        // The samples fall at 0.24, 0.49, 0.73 and 0.98 s, just before the peaks at 0.25 and 0.75
        // and the ends at 0.5 and 1.0.
        host.RunFor(0.24);
        EXPECT_GT(indicatorRect->transform()->localScale().x, rest + 0.15f) << "peak of loop " << loop;
        host.RunFor(0.25);
        EXPECT_LT(indicatorRect->transform()->localScale().x, rest + 0.05f) << "end of loop " << loop;
    }
}

TEST_F(PlayerTest, ACallRequestOpensThePanelAndTheConfirmedCallIsReported) {
    Text* label = Engine::CreateObject("Label")->AddComponent<Text>();
    player->playerWinCountText = label;
    int shown = 0;
    // The event is static, so it belongs to the Player class and not to this seat; the bid panel
    // opens on the same request.
    Player::ShowBidPanelEvent.Subscribe(this, std::function<void()>([&shown] { ++shown; }));
    int reported = -1;
    player->SetPlayerCallCount(0, [&reported](int index) { reported = index; });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(reported, -1) << "the seat waits for the panel";
    EXPECT_TRUE(player->IsCallRequestOpen());
    LogCapture log;
    // With one argument the number is the confirmed call, not an index: 4 goes to calledTricks and
    // the label, while the callback gets the 0 given with the request.
    player->SetPlayerCallCount(4);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(player->calledTricks, 4);
    EXPECT_EQ(label->text, "0 / 4");
    EXPECT_TRUE(log.Contains("Set player call 4"));
    EXPECT_FALSE(player->IsCallRequestOpen());
}

TEST_F(PlayerTest, AConfirmationWithoutARequestOnlyLogs) {
    int reported = 0;
    player->SetPlayerCallCount(0, [&reported](int) { ++reported; });
    player->SetPlayerCallCount(3);
    LogCapture log;
    // The first confirmation closed the request, so this one must change nothing: one report, the
    // call still 3, and a single log line that is not the usual one.
    player->SetPlayerCallCount(5);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(player->calledTricks, 3);
    EXPECT_FALSE(log.Contains("Set player call 5"));
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(PlayerTest, TheHintIsTheCallEstimateOfTheHand) {
    Deal("S_7 S_5 S_3 H_A H_K H_4 H_2 D_A D_9 D_8 D_6 C_Q C_J");
    // The bid panel's hint button selects this same estimate, so a change to the number also shows
    // there.
    EXPECT_EQ(player->PlayerHintBidCall(), 3);
}

TEST_F(PlayerTest, TwoCardsKeepTheDirectionOfTheArcAlsoWhenItIsMirrored) {
    // The sign reverses the arc: the first card now tilts by 9 where the usual hand has -9, and z
    // runs the other way along the hand.
    player->curveAngleOffset = -9;  // the table scene's mirrored arc
    Deal("H_2 H_3 H_4");
    const Vec3 mid = player->MidPosition();
    const float arcDirection =
        player->distributedCardsGO[2]->transform()->position().z - player->distributedCardsGO[0]->transform()->position().z;
    EXPECT_TRUE(SameRotation(player->distributedCardsGO[0]->transform()->rotation(), Vec3(90, 90, 9)));
    SpreadHand();
    AskForCard("", 0);
    Touch(player->distributedCardsGO[1]);
    host.RunFor(1);
    ASSERT_EQ(player->distributedCardsGO.size(), 2u);
    const Vec3 first = player->distributedCardsGO[0]->transform()->position();
    const Vec3 second = player->distributedCardsGO[1]->transform()->position();
    // A positive product means that both differences have the same sign, so the check holds
    // whichever way the arc runs.
    EXPECT_GT((second.z - first.z) * arcDirection, 0) << "the pair runs the same way as the hand";
    // The offsets and tilts are those of the usual pair with the signs swapped, but the height is
    // not mirrored: the first card stays on top.
    EXPECT_NEAR(glm::distance(first, mid + Vec3(0, 0.001f, 0.08f)), 0, 1e-4);
    EXPECT_NEAR(glm::distance(second, mid + Vec3(0, 0, -0.08f)), 0, 1e-4);
    EXPECT_GT(first.y, second.y);  // the first lies on top, as on the arc
    EXPECT_TRUE(SameRotation(player->distributedCardsGO[0]->transform()->rotation(), Vec3(90, 90, 8)));
    EXPECT_TRUE(SameRotation(player->distributedCardsGO[1]->transform()->rotation(), Vec3(90, 90, -8)));
}
