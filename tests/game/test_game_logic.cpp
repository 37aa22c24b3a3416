/*
 * Pins the rules of a round: who wins a trick, who plays next, how many tricks a hand should call,
 * how a round is scored and how the deck is made or reused. Each test feeds small hands or seat
 * counts to the logic object and compares the result with a worked value. The fixture links that
 * logic to the shared catalogue and to the inactive manager, whose variant flag the scoring test
 * changes. Deck tests pass the same four lists in and out, because later decks are built from the
 * previous one's cards.
 */
#include <algorithm>
#include <cmath>

#include "game/RulesFixture.h"
#include "game/GameLogic.h"
#include "game/PlayerAndAI.h"
#include "platform/Log.h"
#include "platform/Transform.h"

class GameLogicTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        logic = Engine::CreateObject("GameLogic")->AddComponent<GameLogic>();
        logic->cardsHelper = cardsHelper;
        logic->gameManager = gameManager;
        // Index in this list is the seat number used by the scoring calls.
        for (int i = 0; i < 4; ++i) seats.push_back(Engine::CreateObject("Seat")->AddComponent<PlayerAndAI>());
    }
    GameLogic* logic = nullptr;
    std::vector<PlayerAndAI*> seats;
};

// Input is in play order and the first card sets the led suit; the result is a position in the
// trick, not a seat. In "H_A S_2 H_K S_3" the spades at positions 1 and 3 beat both hearts, and
// the 3 beats the 2, giving 3.
TEST_F(GameLogicTest, TrickWinnerIsTheHighestTrumpElseTheHighestCardOfTheLedSuit) {
    struct Case { const char* trick; int winner; };
    const Case cases[] = {
        {"H_5 C_K H_9 H_2", 2},   // off-suit king never wins
        {"H_A S_2 H_K S_3", 3},   // highest trump beats the led ace
        {"S_5 S_K H_A S_3", 1},   // spades led: highest spade
        {"D_2 D_3 D_4 D_5", 3},
        {"C_Q S_2 C_A D_A", 1},   // a led-suit card after a trump cannot win
        {"H_7", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(logic->GetWinnerIndex(Cards(c.trick)), c.winner) << c.trick;
}

// One digit is divided by 10 and two digits by 100, so 9 gives 0.9 but 11 gives 0.11. As a result
// 10 extra tricks are worth 0.1, the same as one.
TEST_F(GameLogicTest, OverTrickFractionFollowsTheDigitsOfTheCount) {
    const std::pair<int, float> cases[] = {{0, 0.f}, {1, 0.1f}, {2, 0.2f}, {9, 0.9f}, {10, 0.1f}, {11, 0.11f}, {12, 0.12f}};
    for (auto [over, fraction] : cases) EXPECT_FLOAT_EQ(GameLogic::OverTrickFraction(over), fraction) << over;
}

// In Call Break a made call scores the call plus the fraction: call 4 with 6 tricks gives 4 + 0.2.
// A missed call scores minus the call. Call Bridge adds no fraction, and its first round scores
// the tricks won whatever the call, so call 8 with 5 tricks gives 5.
TEST_F(GameLogicTest, RoundScoresFollowTheVariantAndTheCall) {
    struct Case { bool callBreak; int round; int call; int tricks; float score; };
    const Case cases[] = {
        {true, 1, 4, 4, 4.f},   {true, 2, 4, 6, 4.2f},   {true, 1, 4, 3, -4.f},
        {true, 3, 1, 12, 1.11f}, {true, 3, 1, 13, 1.12f}, {true, 3, 2, 12, 2.1f},
        {false, 2, 4, 6, 4.f},  {false, 2, 4, 3, -4.f},  {false, 1, 8, 5, 5.f},
        {false, 1, -1, 0, 0.f},
    };
    for (const Case& c : cases) {
        gameManager->isCallBreak = c.callBreak;
        for (PlayerAndAI* s : seats) s->calledTricks = c.call, s->tricksWon = c.tricks;
        // Seat 2 gets one call and one trick, worth 1 in each row. Its differing result shows that
        // a seat is scored from its own counts and that a neighbour's missed call does not spread.
        seats[2]->calledTricks = 1;
        seats[2]->tricksWon = 1;
        const std::vector<float> scores = logic->GetPlayerScores(c.round, seats);
        ASSERT_EQ(scores.size(), 4u);
        EXPECT_FLOAT_EQ(scores[0], c.score) << c.callBreak << " call " << c.call << " tricks " << c.tricks;
        EXPECT_FLOAT_EQ(scores[3], c.score);
        EXPECT_FLOAT_EQ(scores[2], 1.f);
    }
}

TEST_F(GameLogicTest, ScoringLogsMissedCallsAndExtraPoints) {
    LogCapture log;
    // Seat 0 is two over its call, logged as 0.2, while seat 1 falls short of 5 and is named by
    // its zero-based index.
    seats[0]->calledTricks = 4, seats[0]->tricksWon = 6;
    seats[1]->calledTricks = 5, seats[1]->tricksWon = 2;
    seats[2]->calledTricks = 2, seats[2]->tricksWon = 2;
    seats[3]->calledTricks = 1, seats[3]->tricksWon = 3;
    logic->GetPlayerScores(2, seats);
    EXPECT_TRUE(log.Contains("Extra points = 0.2"));
    EXPECT_TRUE(log.Contains("Player 1 didnt meet the target trick count = 5"));
    EXPECT_TRUE(log.Contains("Extra points = 0"));
}

// Play runs downward through the seats and wraps from 0 to 3. With winner -1 there is no earlier
// trick, so the seat below the dealer leads and the dealer plays last: dealer 2 gives 1, 0, 3, 2.
// Otherwise the winner leads and the dealer has no influence.
TEST_F(GameLogicTest, PlayOrderStartsBelowTheDealerThenWithTheTrickWinner) {
    struct Case { int dealer; int winner; std::vector<int> order; };
    const Case cases[] = {
        {0, -1, {3, 2, 1, 0}}, {1, -1, {0, 3, 2, 1}}, {2, -1, {1, 0, 3, 2}}, {3, -1, {2, 1, 0, 3}},
        {2, 0, {0, 3, 2, 1}},  {0, 1, {1, 0, 3, 2}},  {0, 2, {2, 1, 0, 3}},  {1, 3, {3, 2, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logic->GetCurrentTrickSequence(c.dealer, c.winner, 1), c.order) << c.dealer << " " << c.winner;
}

TEST_F(GameLogicTest, FirstTrickOrderIsLoggedWithTheDealer) {
    LogCapture log;
    // Winner -1 selects the first-trick branch, the one that works from the dealer.
    logic->GetCurrentTrickSequence(2, -1, 3);
    EXPECT_TRUE(log.Contains("seqIndex = 2 currCardDistributorIndex = 2"));
}

// In the worked rows, short adds up the cards each side suit lacks below three: two hearts and one
// diamond give 1 + 2 = 3, and two voids give 6. Low spades count only as far as there is shortness
// to use them. The result has a floor of 1, and thirteen spades call 12.
TEST_F(GameLogicTest, CallEstimateCountsSureTricksAndSpareSpades) {
    struct Case { const char* hand; int call; };
    const Case cases[] = {
        // t 3, low 3, short 1, s 0: 3 + 1 - 1
        {"S_7 S_5 S_3 H_A H_K H_4 H_2 D_A D_9 D_8 D_6 C_Q C_J", 3},
        {"S_2 S_3 S_4 S_5 S_6 S_7 S_8 S_9 S_10 S_J S_Q S_K S_A", 12},
        // nothing sure, four low spades, side suits 3+ long: 0 + 0 - 1 -> 1
        {"S_2 S_3 S_4 S_5 H_2 H_3 H_4 D_2 D_3 D_4 C_2 C_3 C_4", 1},
        // low 5 >= short 3 with s 1: t 2 + 3
        {"S_A S_2 S_3 S_4 S_5 S_6 H_2 H_3 D_2 C_K C_Q C_J C_10", 5},
        // low 2 < short 6 (two voids): t 2 + 2 - 1
        {"S_A S_2 S_3 H_K H_Q H_J H_10 H_9 H_8 H_7 H_6 H_5 H_4", 3},
        // low 2 >= short 1 with s 1: t + short
        {"S_A S_2 S_3 H_2 H_3 H_4 H_5 D_2 D_3 D_4 D_5 C_2 C_3", 1 + 1},
        // no spade at all: only the sure tricks
        {"H_A H_K H_2 H_3 H_4 D_A D_3 D_4 D_5 C_2 C_3 C_4 C_5", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(logic->BidCall(Cards(c.hand)), c.call) << c.hand;
}

TEST_F(GameLogicTest, FirstDeckIsTheShuffledCatalogueOfFiftyTwoCards) {
    // Empty previous lists make SetDeck take new cards from the catalogue.
    std::vector<SceneObject*> deckGO, prevGO;
    std::vector<CallBreakCard*> deck, prev;
    LogCapture log;
    logic->SetDeck(deckGO, deck, prevGO, prev);
    ASSERT_EQ(deck.size(), 52u);
    ASSERT_EQ(deckGO.size(), 52u);
    for (size_t i = 0; i < deck.size(); ++i) EXPECT_EQ(deckGO[i]->name, Name(deck[i]));
    // The first 11 characters cover three cards, enough to tell the shuffled deck from the
    // catalogue order, which begins C_2 C_3 C_4.
    EXPECT_NE(Names(deck).substr(0, 11), "C_2 C_3 C_4");
    EXPECT_TRUE(log.Contains("Setting deck"));
    EXPECT_TRUE(log.Contains("Current deck len = 52"));
    EXPECT_TRUE(log.Contains("GameLogic: Deck set successfully"));
}

// Every recorded seed replays only while the seeded shuffle stays exactly this.
TEST_F(GameLogicTest, TheSeededShuffleIsPinned) {
    // The expected orders also depend on the catalogue order and on how many random draws SetDeck
    // makes, so changing either breaks them just as a new shuffle would.
    const std::pair<uint64_t, const char*> pinned[] = {
        {1, "C_Q D_K S_9 C_10 C_A H_3 H_Q H_7 S_2 D_10 D_5 S_3 D_3 D_8 C_6 C_9 D_9 S_10 C_7 S_K H_A D_4 D_7 C_5 H_8 S_J C_J "
             "S_A H_9 S_7 S_6 S_Q S_4 D_2 S_8 C_8 C_4 D_6 H_J H_5 H_K D_J H_10 D_A H_2 H_6 H_4 C_3 S_5 C_K C_2 D_Q"},
        {2026, "H_K C_Q C_7 D_J H_10 S_6 C_6 H_2 D_8 D_10 D_5 H_9 S_K D_A S_J C_2 S_5 S_9 S_4 C_8 S_8 H_5 C_5 C_9 S_2 "
                "H_4 D_6 H_6 D_Q H_Q H_3 C_4 D_4 S_10 S_7 D_2 C_J D_9 H_A H_7 C_A S_Q C_K H_8 D_K H_J D_7 C_3 S_3 D_3 S_A C_10"},
    };
    for (const auto& [seed, order] : pinned) {
        std::vector<SceneObject*> deckGO, prevGO;
        std::vector<CallBreakCard*> deck, prev;
        // Seeded right before SetDeck so that earlier draws cannot shift the sequence.
        Random::Seed(seed);
        logic->SetDeck(deckGO, deck, prevGO, prev);
        EXPECT_EQ(Names(deck), order) << "seed " << seed;
        // Removes this seed's 52 objects before the next seed makes its own.
        for (SceneObject* card : deckGO) Engine::Destroy(card);
    }
}

TEST_F(GameLogicTest, LaterDecksReuseThePlayedCardsFaceDownOnTheDeck) {
    std::vector<SceneObject*> deckGO, prevGO;
    std::vector<CallBreakCard*> deck, prev;
    logic->SetDeck(deckGO, deck, prevGO, prev);
    SceneObject* deckSpot = Engine::CreateObject("DeckSpot");
    deckSpot->transform()->SetPosition(Vec3(1, 2, 3));
    logic->deckParentTransform = deckSpot->transform();
    // Hands the dealt cards back as the previous deck. The current lists are still full at the
    // next call, so the size check below also shows that SetDeck replaces their contents and does
    // not append to them.
    prev = deck;
    prevGO = deckGO;
    // One card is hidden so that the later check proves reused cards are switched on again.
    deckGO.front()->SetActive(false);
    const std::vector<CallBreakCard*> firstRecords = deck;

    LogCapture log;
    logic->SetDeck(deckGO, deck, prevGO, prev);
    EXPECT_TRUE(prev.empty());
    EXPECT_TRUE(prevGO.empty());
    ASSERT_EQ(deck.size(), 52u);
    // Compares record pointers, so the second deck must hold the very same records and not equal
    // copies.
    EXPECT_TRUE(std::is_permutation(deck.begin(), deck.end(), firstRecords.begin()));
    for (size_t i = 0; i < deck.size(); ++i) {
        EXPECT_EQ(deckGO[i]->name, Name(deck[i]));
        EXPECT_TRUE(deckGO[i]->activeSelf());
        const Vec3 p = deckGO[i]->transform()->position();
        EXPECT_NEAR(glm::distance(p, Vec3(1, 2, 3)), 0, 1e-4);
        const Quat faceDown = EulerToQuat(Vec3(-90, 90, 0));
        // A quaternion and its negative describe the same rotation, so the dot product may be 1 or
        // -1; hence the absolute value.
        EXPECT_NEAR(std::abs(glm::dot(deckGO[i]->transform()->rotation(), faceDown)), 1, 1e-4);
    }
    EXPECT_TRUE(log.Contains("Prev deck len = 52"));
}

TEST_F(GameLogicTest, AShortDeckIsReportedAsAnError) {
    // Losing one texture leaves one card without an object. Its record has to be dropped too, or
    // each later index would pair an object with the wrong card.
    TextureRegistry::Remove("H_Q");
    std::vector<SceneObject*> deckGO, prevGO;
    std::vector<CallBreakCard*> deck, prev;
    LogCapture log;
    logic->SetDeck(deckGO, deck, prevGO, prev);
    ASSERT_EQ(deckGO.size(), 51u);
    ASSERT_EQ(deck.size(), 51u) << "records stay parallel to the objects that were made";
    for (size_t i = 0; i < deck.size(); ++i) EXPECT_EQ(deckGO[i]->name, Name(deck[i]));
    EXPECT_TRUE(log.Contains("H_Q not created successfully"));
    EXPECT_TRUE(log.Contains("Current deck len = 51"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "GameLogic: Deck not set successfully"));
}
