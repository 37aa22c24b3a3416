/*
 * Checks how card names become records and scene objects, and how the catalogue sorts and shuffles
 * a hand. The fixture swaps the base catalogue for one whose parent, starting rotation and
 * materials the tests can inspect. Sorting and shuffling take two lists, objects and records, that
 * must stay parallel, so tests give each object its card's name and compare index by index after a
 * reorder. Shuffle results hang on the global random seed, which those tests set themselves just
 * before shuffling.
 */
#include <algorithm>
#include <memory>

#include "game/RulesFixture.h"
#include "platform/Camera.h"
#include "platform/Log.h"
#include "platform/Renderer.h"
#include "platform/Transform.h"

// A catalogue with a card template: face renderer on the root, back renderer on child 0.
class CardsHelperTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        // The base helper is removed and a frame is run before its replacement is built, so the
        // tests work with one catalogue, reached through the same two fields.
        Engine::Destroy(helperObject);
        Engine::Frame(0.01);
        Engine::BeginBuild();
        helperObject = Engine::CreateObject("CardsHelper");
        cardsHelper = helperObject->AddComponent<CardsHelper>();
        for (const std::string& name : AllCardNames()) cardsHelper->cardDeckSprites.push_back(TextureRegistry::Get(name));
        cardsHelper->cardBackTexture = TextureRegistry::Get("card_back");
        parent = Engine::CreateObject("CardParent");
        parent->transform()->SetPosition(Vec3(2, 0, 5));
        cardsHelper->cardParent = parent->transform();
        cardsHelper->cardInitEulerAngles = Vec3(-90, 90, 0);
        // The template captures plain pointers to fixture members, so each card it makes starts
        // out on the same two materials and a test can look at those materials afterwards.
        Material* face = &faceMaterial;
        Material* back = &backMaterial;
        cardsHelper->cardPr = [face, back] {
            SceneObject* card = Engine::CreateObject("Card");
            card->AddComponent<MeshRenderer>()->sharedMaterial = face;
            SceneObject* backSide = Engine::CreateObject("Back", card->transform());
            backSide->AddComponent<MeshRenderer>()->sharedMaterial = back;
            return card;
        };
        Engine::EndBuild();
    }
    Material faceMaterial;
    Material backMaterial;
    SceneObject* parent = nullptr;
};

// Covers number ranks, the two-character rank 10 and the picture ranks, with the ace high at 14.
// The last row shows that text after a second underscore leaves suit and rank unchanged.
TEST_F(CardsHelperTest, CardNamesGiveSuitAndRank) {
    struct Case {
        const char* name;
        Suit suit;
        int value;
    };
    const Case cases[] = {
        {"H_2", Suit::Heart, 2},
        {"H_10", Suit::Heart, 10},
        {"D_J", Suit::Diamond, 11},
        {"C_Q", Suit::Club, 12},
        {"S_K", Suit::Spade, 13},
        {"S_A", Suit::Spade, 14},
        {"C_7_extra", Suit::Club, 7},
    };
    for (const Case& c : cases) {
        const CallBreakCard* card = cardsHelper->GetICard(c.name);
        EXPECT_EQ(card->GetSuit(), c.suit) << c.name;
        EXPECT_EQ(card->GetValue(), c.value) << c.name;
    }
}

// Index i must mean the same card in the objects, the records and the name list, since callers
// pair them by position.
TEST_F(CardsHelperTest, CatalogueListsAreParallelAndInCatalogueOrder) {
    const std::vector<SceneObject*> objects = cardsHelper->GetDeckVisual();
    const std::vector<CallBreakCard*> records = cardsHelper->GetICards();
    ASSERT_EQ(objects.size(), 52u);
    ASSERT_EQ(records.size(), 52u);
    const std::vector<std::string> names = AllCardNames();
    for (size_t i = 0; i < 52; ++i) {
        EXPECT_EQ(objects[i]->name, names[i]);
        EXPECT_EQ(Name(records[i]), names[i]);
    }
    // Compares addresses, not card values: both entries stand for C_2 but are separate records.
    EXPECT_NE(records[0], cardsHelper->GetICards()[0]) << "every call makes new records";
}

// The face texture differs per card, so it goes on an instance material. The back is the same for
// the whole deck and is written to the shared material, where one texture serves each card.
TEST_F(CardsHelperTest, ACardObjectShowsItsFaceOnItsOwnMaterialAndTheSharedBack) {
    SceneObject* card = cardsHelper->GetCardVisual("H_10");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->name, "H_10");
    EXPECT_EQ(card->transform()->parent(), parent->transform());
    // The card sits exactly on its parent, which SetUp placed at (2, 0, 5).
    EXPECT_NEAR(glm::distance(card->transform()->position(), Vec3(2, 0, 5)), 0, 1e-5);
    EXPECT_EQ(card->transform()->localScale(), Vec3(1, 1, 1)) << "no main camera";
    auto* face = card->GetComponent<MeshRenderer>();
    EXPECT_TRUE(face->HasInstanceMaterial());
    EXPECT_EQ(face->EffectiveTexture(), TextureRegistry::Find("H_10"));
    EXPECT_EQ(faceMaterial.mainTexture(), nullptr) << "the template's shared material is untouched";
    EXPECT_EQ(backMaterial.mainTexture(), TextureRegistry::Find("card_back"));
    auto* back = card->transform()->GetChild(0)->gameObject()->GetComponent<MeshRenderer>();
    EXPECT_EQ(back->EffectiveTexture(), TextureRegistry::Find("card_back"));
}

TEST_F(CardsHelperTest, CardsAreScaledUpWhenTheSceneHasAMainCamera) {
    // Added after the catalogue is set up, so the camera has to be noticed when the card is made.
    // Only width and height grow; depth stays 1.
    Engine::CreateObject("Camera")->AddComponent<Camera>();
    SceneObject* card = cardsHelper->GetCardVisual("S_A");
    EXPECT_EQ(card->transform()->localScale(), Vec3(1.5f, 1.5f, 1));
}

TEST_F(CardsHelperTest, UnknownNamesAndMissingTexturesMakeNoObject) {
    EXPECT_EQ(cardsHelper->GetCardVisual("X_1"), nullptr);
    // D_4 is removed after the catalogue list was filled, so the refusal has to come when the card
    // is made.
    TextureRegistry::Remove("D_4");
    EXPECT_EQ(cardsHelper->GetCardVisual("D_4"), nullptr);
    // Capture begins after the direct requests, so the message checked below comes from building
    // the whole deck. That build skips the one lost card, 52 - 1 = 51, and carries on.
    LogCapture log;
    EXPECT_EQ(cardsHelper->GetDeckVisual().size(), 51u);
    EXPECT_TRUE(log.Contains("D_4 not created successfully"));
}

// Suits come out as hearts, clubs, spades although a spade was first in the hand, so the order is
// fixed and not taken from first appearance. Sorting by value within suits needs this grouping
// first, because it works on neighbouring cards of one suit.
TEST_F(CardsHelperTest, SortingGroupsBySuitThenOrdersEachSuitAscending) {
    std::vector<CallBreakCard*> hand = Cards("S_3 H_9 S_2 C_A H_4");
    std::vector<SceneObject*> objects = Objects(hand);
    cardsHelper->SortCardsByColor(objects, hand);
    EXPECT_EQ(Names(hand), "H_9 H_4 C_A S_3 S_2") << "stable within a suit";
    cardsHelper->SortDeckByValue(objects, hand, true, true);
    EXPECT_EQ(Names(hand), "H_4 H_9 C_A S_2 S_3");
    // Each object still carries the name of its original card, so a mismatch here means the two
    // lists were reordered differently.
    for (size_t i = 0; i < hand.size(); ++i) EXPECT_EQ(objects[i]->name, Name(hand[i]));
}

// Equal values keep their incoming order in both directions. The fives enter as H, D, C and leave
// as H, D, C; turning the descending list around would instead give C, D, H.
TEST_F(CardsHelperTest, SortingByValueAloneIsStableForEqualValues) {
    std::vector<CallBreakCard*> hand = Cards("H_5 C_9 D_5 S_K C_5 H_A D_9");
    std::vector<SceneObject*> objects = Objects(hand);
    cardsHelper->SortDeckByValue(objects, hand, false, false);
    EXPECT_EQ(Names(hand), "H_A S_K C_9 D_9 H_5 D_5 C_5");
    cardsHelper->SortDeckByValue(objects, hand, false, true);
    EXPECT_EQ(Names(hand), "H_5 D_5 C_5 C_9 D_9 S_K H_A");
    for (size_t i = 0; i < hand.size(); ++i) EXPECT_EQ(objects[i]->name, Name(hand[i]));
}

// The hand has three runs: D_9 D_2 D_5, then H_K H_3, then D_A D_4. Each is sorted descending by
// itself, so the second diamond run is not merged with the first and D_A stays behind the hearts.
TEST_F(CardsHelperTest, SortingByValueWithinSuitsKeepsTheRunsInPlace) {
    std::vector<CallBreakCard*> hand = Cards("D_9 D_2 D_5 H_K H_3 D_A D_4");
    std::vector<SceneObject*> objects = Objects(hand);
    cardsHelper->SortDeckByValue(objects, hand, true, false);
    EXPECT_EQ(Names(hand), "D_9 D_5 D_2 H_K H_3 D_A D_4");
}

TEST_F(CardsHelperTest, ShuffleKeepsTheListsParallelAndDependsOnlyOnTheSeed) {
    // Sizes zero, one and nine: the first two have nothing to swap and must come back unchanged.
    for (const char* names : {"", "H_5", "H_5 C_9 D_5 S_K C_5 H_A D_9 S_2 S_3"}) {
        std::vector<CallBreakCard*> cards = Cards(names);
        std::vector<SceneObject*> objects = Objects(cards);
        const std::vector<CallBreakCard*> before = cards;
        Random::Seed(11);
        cardsHelper->ShuffleCards(objects, cards);
        ASSERT_EQ(cards.size(), before.size());
        EXPECT_TRUE(std::is_permutation(cards.begin(), cards.end(), before.begin()));
        for (size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(objects[i]->name, Name(cards[i]));
        if (before.size() <= 1) {
            EXPECT_EQ(cards, before);
        }

        // The same starting order and the same seed must give the same result, with new objects
        // but the same records.
        std::vector<CallBreakCard*> again = before;
        std::vector<SceneObject*> againObjects = Objects(again);
        Random::Seed(11);
        cardsHelper->ShuffleCards(againObjects, again);
        EXPECT_EQ(again, cards);
    }
}

TEST_F(CardsHelperTest, EveryShuffleDrawsAFreshGenerator) {
    std::vector<CallBreakCard*> cards = cardsHelper->GetICards();
    // Null entries are enough, since only the record order is compared; the list still has to
    // match the records in length.
    std::vector<SceneObject*> objects(cards.size(), nullptr);
    Random::Seed(3);
    cardsHelper->ShuffleCards(objects, cards);
    const std::vector<CallBreakCard*> first = cards;
    // No reseeding in between. The second shuffle starts from the first one's result, so the lists
    // differ as soon as one card changes place.
    cardsHelper->ShuffleCards(objects, cards);
    EXPECT_NE(cards, first);
}
