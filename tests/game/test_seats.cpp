/*
 * Checks one PlayerAndAI seat: how it sorts a dealt hand, which cards it may play in each variant,
 * what it logs while deciding, and its trick label. The rule tests go through Legal, which
 * replaces the hand, asks for a card with GiveCard and reads back the positions the seat marked as
 * playable. Hands and results are written as card names and compared as text, so the expected
 * lists must follow the order of the sorted hand.
 */
#include "game/RulesFixture.h"
#include "game/PlayerAndAI.h"
#include "platform/Log.h"
#include "platform/Ui.h"

class SeatTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        seat = Engine::CreateObject("Seat")->AddComponent<PlayerAndAI>();
        seat->cardsHelper = cardsHelper;
        seat->gameManager = gameManager;
    }
    // Deals the hand, asks for a card on the trick and returns the legal cards' names.
    std::string Legal(const std::string& hand, const std::string& trick, int handSizeAtStart = 0) {
        // SetCards adds to the cards already held, so without this the hand of an earlier call
        // would mix with the new one.
        seat->distributedCards.clear();
        seat->distributedCardsGO.clear();
        std::vector<CallBreakCard*> cards = Cards(hand);
        seat->SetCards(cards, Objects(cards));
        // A hand that still has this many cards counts as full, which makes its lead the opening
        // one. With the default of 13 a short hand counts as partly played; passing its own size
        // makes it full.
        gameManager->playerCardsCount = handSizeAtStart ? handSizeAtStart : 13;
        bool called = false;
        seat->GiveCard(Cards(trick), 1, [&](CallBreakCard*, SceneObject*, int) { called = true; });
        EXPECT_FALSE(called) << "the base never chooses";
        std::vector<CallBreakCard*> legal;
        // The indexes are positions in the sorted hand, so "H_2 S_5 C_3" reads back as "H_2 C_3
        // S_5".
        for (int i : seat->PlayableCardsIndexes()) legal.push_back(seat->distributedCards[static_cast<size_t>(i)]);
        return Names(legal);
    }
    PlayerAndAI* seat = nullptr;
};

TEST_F(SeatTest, DealtHandsAreGroupedHeartsClubsDiamondsSpadesAscending) {
    std::vector<CallBreakCard*> first = Cards("S_3 D_K H_9");
    std::vector<CallBreakCard*> second = Cards("C_2 S_A H_4 D_5");
    seat->SetCards(first, Objects(first));
    seat->SetCards(second, Objects(second));
    EXPECT_EQ(Names(seat->distributedCards), "H_4 H_9 C_2 D_5 D_K S_3 S_A");
    // Cards and objects are matched by position, so sorting must move both lists together.
    for (size_t i = 0; i < seat->distributedCards.size(); ++i)
        EXPECT_EQ(seat->distributedCardsGO[i]->name, Name(seat->distributedCards[i]));
}

TEST_F(SeatTest, OpeningLeadAvoidsTrumpsUnlessTheHandHoldsNothingElse) {
    EXPECT_EQ(Legal("S_2 S_3 S_4 S_5 S_6 S_7 S_8 S_9 S_10 S_J S_Q S_K H_2", ""), "H_2");
    EXPECT_EQ(Legal("S_2 S_3 S_4 S_5 S_6 S_7 S_8 S_9 S_10 S_J S_Q S_K S_A", ""),
              "S_2 S_3 S_4 S_5 S_6 S_7 S_8 S_9 S_10 S_J S_Q S_K S_A");
    EXPECT_EQ(Legal("H_2 S_5 C_3", "", 3), "H_2 C_3");
    // Later leads: the hand is no longer full, trumps may lead.
    EXPECT_EQ(Legal("H_2 S_5 C_3", "", 13), "H_2 C_3 S_5");
}

// The first card of trick is the lead. The hand may be in any order, but legal must list hearts,
// clubs, diamonds, then spades.
struct LegalCase {
    bool callBreak;
    const char* trick;
    const char* hand;
    const char* legal;
};

TEST_F(SeatTest, FollowingPlaysObeyTheRuleOfEachVariant) {
    // The card to beat may be of any suit: in "H_5 C_K" it is the king, 13, so H_9 is not high
    // enough although it beats the led H_5. With H_A, 14, in hand the ace is the only choice;
    // without it every heart is allowed.
    const LegalCase cases[] = {
        // Call Break, no trump in the trick: beat the highest card of the trick in the led suit.
        {true, "H_5 C_K", "H_3 H_9 C_2", "H_3 H_9"},
        {true, "H_5 C_K", "H_3 H_9 H_A C_2", "H_A"},
        {true, "H_10 C_2", "H_3 H_9 H_Q", "H_Q"},
        {true, "H_10", "C_2 D_4 S_3 S_9", "S_3 S_9"},   // void: must trump
        {true, "H_10", "C_2 D_4", "C_2 D_4"},           // void, no trump: anything
        // Call Break, lead trumped: follow with any card of the led suit, else over-trump, else anything.
        {true, "H_10 S_5", "H_2 H_3 S_9", "H_2 H_3"},
        {true, "H_10 S_5", "C_2 S_3 S_9", "S_9"},
        {true, "H_10 S_5", "C_2 S_3", "C_2 S_3"},
        // Trumps led: over-trump, else any trump, else anything (both variants).
        {true, "S_5", "H_2 S_3 S_9", "S_9"},
        {true, "S_5", "H_2 S_3", "S_3"},
        {true, "S_5", "H_2 C_3", "H_2 C_3"},
        {false, "S_5", "H_2 S_3 S_9", "S_9"},
        {false, "S_5", "H_2 S_3", "S_3"},
        {false, "S_5", "H_2 C_3", "H_2 C_3"},
        // Call Bridge: any card of the led suit; void must trump, over-trumping when able.
        {false, "H_2", "H_3 H_K C_4", "H_3 H_K"},
        {false, "H_10 C_K", "H_3 H_9 C_2", "H_3 H_9"},
        {false, "H_10 S_5", "C_2 S_3", "S_3"},
        {false, "H_10 S_5", "C_2 S_3 S_9", "S_9"},
        {false, "H_10 S_5", "C_2 D_3", "C_2 D_3"},
        {false, "H_10 C_2", "C_5 D_3 S_2", "S_2"},
        {false, "H_10 C_2", "C_5 D_3", "C_5 D_3"},
    };
    for (const LegalCase& c : cases) {
        gameManager->isCallBreak = c.callBreak;
        EXPECT_EQ(Legal(c.hand, c.trick), c.legal) << (c.callBreak ? "Call Break" : "Call Bridge") << " trick "
                                                   << c.trick << " hand " << c.hand;
    }
}

TEST_F(SeatTest, LegalPlayLogsNameTheVariantAndTheFallbacks) {
    LogCapture log;
    // The hand has no hearts and S_3 is below S_5, so the search for a higher trump falls back to
    // any card. The variant is not set here: the fixture starts as Call Break.
    Legal("C_2 S_3", "H_10 S_5");
    EXPECT_TRUE(log.Contains("Setting playable card indexes, distributed cards len = 2"));
    EXPECT_TRUE(log.Contains("Is call break"));
    EXPECT_TRUE(log.Contains("We cant top trump value pick any"));
    gameManager->isCallBreak = false;
    log.Clear();
    Legal("H_2 C_3", "S_5");
    EXPECT_TRUE(log.Contains("Is call Bridge"));
    EXPECT_TRUE(log.Contains("Player does not have trump card so pick any"));
    Legal("S_9", "S_5");
    EXPECT_TRUE(log.Contains("Pick trump suits of greater value"));
    Legal("S_3", "S_5");
    EXPECT_TRUE(log.Contains("Pick any from same suit"));
}

TEST_F(SeatTest, SuitQueriesReturnHandPositionsAboveTheBound) {
    std::vector<CallBreakCard*> cards = Cards("H_4 H_9 C_2 D_5 D_K S_3 S_A");
    seat->SetCards(cards, Objects(cards));
    EXPECT_EQ(seat->GetSuitIndexes(Suit::None, 0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(seat->GetSuitIndexes(Suit::Diamond, 0), (std::vector<int>{3, 4}));
    // The bound itself is excluded, so D_5 drops out and only D_K is left.
    EXPECT_EQ(seat->GetSuitIndexes(Suit::Diamond, 5), (std::vector<int>{4}));
    EXPECT_EQ(seat->GetSuitIndexes(Suit::Heart, 14), (std::vector<int>{}));
    // With Suit::None the scan covers the whole hand: C_2 and D_5 lie between positions 1 and 4
    // and do not end it.
    EXPECT_EQ(seat->GetSuitIndexes(Suit::None, 8), (std::vector<int>{1, 4, 6}));
    seat->distributedCards = Cards("H_4 C_2");
    EXPECT_TRUE(seat->GetSuitIndexes(Suit::Spade, 0).empty());
    // The scan ends at the first non-matching card after a match, not before one.
    seat->distributedCards = Cards("C_2 H_4 H_9 C_3 H_5");
    // C_3 ends the scan, so H_5 at position 4 is missed. The result is complete only for a hand
    // grouped by suit, as SetCards leaves it.
    EXPECT_EQ(seat->GetSuitIndexes(Suit::Heart, 0), (std::vector<int>{1, 2}));
    EXPECT_EQ(seat->GetSuitIndexes(Suit::Heart, 4), (std::vector<int>{2}));
}

TEST_F(SeatTest, TrickCountLabelShowsTricksAgainstTheCall) {
    Text* label = Engine::CreateObject("Label")->AddComponent<Text>();
    seat->playerWinCountText = label;
    seat->ResetTrickCount();
    EXPECT_EQ(label->text, "0 / 0");
    seat->PlayerWonTrick();
    EXPECT_EQ(label->text, "1 / ---") << "no call yet (first Call Bridge round)";
    seat->calledTricks = 4;
    // Writing the fields leaves the label as it was until UpdateTrickCountText runs.
    seat->tricksWon = 0;
    seat->UpdateTrickCountText();
    EXPECT_EQ(label->text, "0 / 4");
    seat->PlayerWonTrick();
    seat->PlayerWonTrick();
    EXPECT_EQ(label->text, "2 / 4");
    seat->ResetTrickCount();
    EXPECT_EQ(label->text, "0 / 0");
    EXPECT_EQ(seat->tricksWon, 2) << "resetting the label keeps the fields";
    // ResetTrickCount only rewrites the label; the count itself goes back to 0 here.
    seat->RoundEnded();
    EXPECT_EQ(seat->tricksWon, 0);
}
