/*
 * Checks which card the computer player sends, what it remembers of finished tricks, how it makes
 * its call and what it does with dealt cards. The fixture connects one AI to the game logic and
 * the inherited helpers; Play deals a hand, fills the memory, asks for a card and returns its
 * name, so most choices can be tested as plain strings. The last test seats four AIs and plays
 * whole rounds, feeding each finished trick back to all of them and checking each card against the
 * sender's own legal list.
 */
#include <algorithm>

#include "game/GameLogic.h"
#include "game/RulesFixture.h"
#include "platform/Log.h"
#include "platform/Transform.h"
#include "platform/Ui.h"
#include "players/AI.h"

class AITest : public RulesTest {
protected:
    void SetUp() override {
        // Must run first, as the lines below hand on the inherited cardsHelper and gameManager.
        RulesTest::SetUp();
        logic = Engine::CreateObject("GameLogic")->AddComponent<GameLogic>();
        logic->cardsHelper = cardsHelper;
        logic->gameManager = gameManager;
        ai = Engine::CreateObject("AI 2")->AddComponent<AI>();
        ai->cardsHelper = cardsHelper;
        ai->gameManager = gameManager;
        ai->gameLogic = logic;
    }
    void Deal(const std::string& hand) {
        std::vector<CallBreakCard*> cards = Cards(hand);
        // The cards and their scene objects go in as two lists in the same order, and the AI keeps
        // them in step from then on.
        ai->SetCards(cards, Objects(cards));
    }
    // Deals the hand, remembers finished tricks, asks for a card and returns its name.
    std::string Play(const std::string& hand, const std::string& trick, const std::string& memory = "") {
        // Dealing comes before the memory is filled, because a new deal clears what was
        // remembered.
        Deal(hand);
        if (!memory.empty()) ai->SetPlayedCards(Cards(memory));
        const std::vector<CallBreakCard*> table = Cards(trick);
        const size_t before = ai->distributedCards.size();
        // Stays like this if the callback is not run, so a failed comparison shows that no card
        // was sent at all.
        std::string sent = "nothing";
        int calls = 0;
        // The callback writes to locals of this method, so it has to run before GiveCard returns;
        // the count checked below confirms that. The number of cards on the table doubles as the
        // position in the trick.
        ai->GiveCard(table, static_cast<int>(table.size()), [&](CallBreakCard* card, SceneObject* object, int index) {
            ++calls;
            sent = Name(card);
            EXPECT_EQ(object->name, sent) << "the card's own object";
            EXPECT_EQ(index, static_cast<int>(table.size()));
            EXPECT_EQ(ai->distributedCards.size(), before) << "the callback runs while the card is in the hand";
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ai->distributedCards.size(), before - 1);
        EXPECT_EQ(Names(ai->distributedCards).find(sent), std::string::npos);
        return sent;
    }
    GameLogic* logic = nullptr;
    AI* ai = nullptr;
};

struct ChoiceCase {
    bool callBreak;
    const char* hand;
    const char* trick;
    // Cards of finished tricks, written like the hand; empty if none are to be remembered.
    const char* memory;
    const char* sent;
    const char* logLine;  // a line the choice writes, or ""
};

TEST_F(AITest, ChoosesCardsByItsFixedRules) {
    // The memory decides between high and low. With H_A and H_K gone nothing can outrank H_Q, so
    // it is sent; with only H_A gone H_K may still come, so H_5 goes instead. A spade on the table
    // changes this too: H_A is sent on H_3 alone but held back once S_5 has trumped. When void in
    // hearts, S_K goes over S_Q, while S_3 and S_9 both fall short and the lower is sent.
    const ChoiceCase cases[] = {
        // Last seat of an untrumped trick: the lowest card of the led suit above every table card.
        {false, "H_4 H_K C_2", "H_10 C_Q H_3", "", "H_K", "Can player beat 12? True"},
        {true, "H_4 H_K C_2", "H_10 C_Q H_3", "", "H_K", ""},
        {false, "H_9 H_Q C_2", "H_10 H_J H_2", "", "H_Q", "Sending card = CallBreakCard(Heart 12)"},
        {false, "H_9 H_5 C_2", "H_10 H_J H_2", "", "H_5", "Can play target suit? True"},
        {true, "H_9 H_5 C_2", "H_10 H_J H_2", "", "H_5", "Can player beat 11? False"},
        // Single-suit rules while not last.
        {true, "H_5 H_A C_2", "H_3", "", "H_A", "We have max val card for suit"},
        {true, "H_5 H_A C_2", "H_3 S_5", "", "H_5", "there is spade on the board play lowest card"},
        {true, "H_5 H_Q C_2", "H_2", "H_A H_K S_2 S_3", "H_Q", "All counters for CallBreakCard(Heart 12) has been played"},
        {true, "H_5 H_Q C_2", "H_2", "H_A C_3 S_2 S_3", "H_5", "We cant play any high card play any lowest card"},
        {true, "S_A S_4 H_2", "S_2", "", "S_A", "All counters for CallBreakCard(Spade 14) has been played"},
        {true, "S_9 S_4 H_2", "S_2", "", "S_4", "We cant play any high card play any lowest card"},
        // Mixed legal sets while leading (a hand that has lost a card: trumps may lead).
        {true, "H_A D_A S_A C_3 H_4", "", "", "S_A", ""},
        {true, "H_A C_A S_K C_3 H_4", "", "", "C_A", ""},
        {true, "C_2 H_2 D_7 S_K H_4", "", "", "H_2", ""},
        // Mixed legal sets while following: void in the led suit.
        {true, "C_3 S_3 S_9 C_8", "H_10 S_Q", "", "S_3", ""},
        {true, "C_3 S_3 S_K C_8", "H_10 S_Q", "", "S_K", ""},
        {true, "C_5 D_3 C_2 D_2", "H_10 H_4", "", "C_2", ""},
        {true, "C_5 C_A C_2", "H_10 H_4", "", "C_A", "We have max val card for suit"},
    };
    for (const ChoiceCase& c : cases) {
        gameManager->isCallBreak = c.callBreak;
        // Made anew for each case, so a line written by an earlier one can't satisfy this check.
        LogCapture log;
        EXPECT_EQ(Play(c.hand, c.trick, c.memory), c.sent)
            << (c.callBreak ? "Call Break" : "Call Bridge") << " hand " << c.hand << " trick " << c.trick;
        if (*c.logLine) {
            EXPECT_TRUE(log.Contains(c.logLine)) << c.logLine << " for hand " << c.hand;
        }
        // Play sends one card and leaves the rest in the hand. Both lists are emptied together,
        // since they must stay the same length.
        ai->distributedCards.clear();
        ai->distributedCardsGO.clear();
    }
}

TEST_F(AITest, OpeningLeadPrefersTheLastNonTrumpAce) {
    // A full hand of 13, so S_A is passed over, although a shorter hand in the table above does
    // lead it. D_A is dealt before H_A and is still the one chosen, so "last" doesn't mean the
    // order of this string.
    EXPECT_EQ(Play("D_A H_A C_4 S_2 S_3 S_4 S_5 S_6 S_7 S_8 S_9 S_10 S_A", ""), "D_A");
}

TEST_F(AITest, ASingleLegalCardIsSentWithoutALogLine) {
    LogCapture log;
    // Twelve of the 13 cards are spades, which can't open from a full hand, so H_2 is the only
    // legal card and there is nothing to weigh up or log.
    EXPECT_EQ(Play("H_2 S_2 S_3 S_4 S_5 S_6 S_7 S_8 S_9 S_10 S_J S_Q S_K", ""), "H_2");
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AITest, TableScanLogsEachSuitUpToTheFirstSpade) {
    LogCapture log;
    Play("H_5 H_9 C_2", "H_3 S_5 H_4");
    EXPECT_TRUE(log.Contains("AI 2: Check if its the same suit play"));
    EXPECT_TRUE(log.Contains("if its the same suit play"));
    EXPECT_TRUE(log.Contains("Playable cards len = 2"));
    // The scan stops at S_5. If it went on to H_4, this line would be counted twice.
    EXPECT_EQ(log.Count("Heart == spade"), 1);
    EXPECT_EQ(log.Count("Spade == spade"), 1);
}

TEST_F(AITest, MemoryHoldsTheRoundsPlayedRanksPerSuitUntilTheNextDeal) {
    Deal("H_5 H_9");
    ai->SetPlayedCards(Cards("H_3 S_5 H_K D_2"));
    ai->SetPlayedCards(Cards("C_4 C_A C_3 S_2"));
    // The values stay in the order they were played and add up over both tricks, which is why
    // clubs read 4, 14, 3 and are not sorted. Suits count as hearts 0, clubs 1, diamonds 2 and
    // spades 3.
    EXPECT_EQ(ai->PlayedValuesOfSuit(0), (std::vector<int>{3, 13}));
    EXPECT_EQ(ai->PlayedValuesOfSuit(1), (std::vector<int>{4, 14, 3}));
    EXPECT_EQ(ai->PlayedValuesOfSuit(2), (std::vector<int>{2}));
    EXPECT_EQ(ai->PlayedValuesOfSuit(3), (std::vector<int>{5, 2}));
    Deal("C_2");
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(ai->PlayedValuesOfSuit(s).empty());
}

TEST_F(AITest, CallIsTheHandEstimateReportedInsideTheRequest) {
    Text* label = Engine::CreateObject("Label")->AddComponent<Text>();
    ai->playerWinCountText = label;
    Deal("S_7 S_5 S_3 H_A H_K H_4 H_2 D_A D_9 D_8 D_6 C_Q C_J");
    int reported = -1;
    ai->SetPlayerCallCount(2, [&](int index) { reported = index; });
    // The index passed in comes back through the callback before the call returns; -1 would mean
    // it had not run.
    EXPECT_EQ(reported, 2);
    EXPECT_EQ(ai->calledTricks, 3);
    EXPECT_EQ(label->text, "0 / 3");
}

TEST_F(AITest, DealtCardsAreHiddenAndTheHolderScaleIsReset) {
    SceneObject* holder = Engine::CreateObject("Holder");
    // Any scale other than 1 will do, so that the reset can be seen.
    holder->transform()->SetLocalScale(Vec3(0.3f));
    ai->playerCardTransform = holder->transform();
    Deal("H_2 C_3 S_4");
    ai->OnCardsDistributed();
    for (SceneObject* card : ai->distributedCardsGO) EXPECT_FALSE(card->activeSelf());
    EXPECT_EQ(holder->transform()->localScale(), Vec3(1, 1, 1));
}

TEST_F(AITest, AnEmptyHandSendsNothing) {
    int calls = 0;
    // No hand was dealt here, so the callback is not run; a caller that waits for it gets no sign
    // that the seat had nothing to send.
    ai->GiveCard(Cards("H_2"), 1, [&](CallBreakCard*, SceneObject*, int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(AITest, FourComputerSeatsPlayWholeRoundsWithLegalCardsOnly) {
    std::vector<AI*> seats;
    // The same four seats through their base class. Wins are added through these pointers and read
    // through AI, so both must refer to one tricksWon field.
    std::vector<PlayerAndAI*> scripts;
    for (int s = 0; s < 4; ++s) {
        AI* seat = Engine::CreateObject("AI " + std::to_string(s))->AddComponent<AI>();
        seat->cardsHelper = cardsHelper;
        seat->gameManager = gameManager;
        seat->gameLogic = logic;
        seats.push_back(seat);
        scripts.push_back(seat);
    }
    std::vector<CallBreakCard*> deck = cardsHelper->GetICards();
    std::vector<SceneObject*> deckGO = Objects(deck);
    for (bool callBreak : {true, false}) {
        gameManager->isCallBreak = callBreak;
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            Random::Seed(seed);
            // Shuffles both lists together, so that a position still means the same card in each.
            cardsHelper->ShuffleCards(deckGO, deck);
            for (int s = 0; s < 4; ++s) {
                // Each seat takes 13 neighbouring cards; seat 2, for example, gets positions 26 to
                // 38.
                const auto from = static_cast<std::ptrdiff_t>(13 * s);
                seats[static_cast<size_t>(s)]->SetCards({deck.begin() + from, deck.begin() + from + 13},
                                                        {deckGO.begin() + from, deckGO.begin() + from + 13});
                seats[static_cast<size_t>(s)]->tricksWon = 0;
            }
            // No trick has been won yet, so -1 is passed for the first one; the seed varies the
            // other argument from round to round.
            int winner = -1;
            for (int trick = 0; trick < 13; ++trick) {
                const std::vector<int> order = logic->GetCurrentTrickSequence(static_cast<int>(seed % 4), winner, 1);
                std::vector<CallBreakCard*> played;
                for (int position = 0; position < 4; ++position) {
                    AI* seat = seats[static_cast<size_t>(order[static_cast<size_t>(position)])];
                    int calls = 0;
                    seat->GiveCard(played, position, [&](CallBreakCard* card, SceneObject* object, int index) {
                        ++calls;
                        // This works only because the card is still in the hand while the callback
                        // runs. The legal list holds positions in the hand, so the card is turned
                        // into its position first.
                        const auto at = std::find(seat->distributedCards.begin(), seat->distributedCards.end(), card);
                        ASSERT_NE(at, seat->distributedCards.end());
                        const int handPosition = static_cast<int>(at - seat->distributedCards.begin());
                        const std::vector<int>& legal = seat->PlayableCardsIndexes();
                        EXPECT_NE(std::find(legal.begin(), legal.end(), handPosition), legal.end())
                            << "seed " << seed << " trick " << trick << " sent " << Name(card);
                        EXPECT_EQ(seat->distributedCardsGO[static_cast<size_t>(handPosition)], object);
                        EXPECT_EQ(index, position);
                        // Adds the card to the trick that the next seat is given.
                        played.push_back(card);
                    });
                    ASSERT_EQ(calls, 1) << "seed " << seed << " trick " << trick;
                }
                // GetWinnerIndex counts in order of play, not by seat. With the order 2, 3, 0, 1
                // an index of 1 means seat 3.
                winner = order[static_cast<size_t>(logic->GetWinnerIndex(played))];
                scripts[static_cast<size_t>(winner)]->tricksWon += 1;
                // Each seat is told about the whole trick, its own card included, before the next
                // trick starts.
                for (AI* seat : seats) seat->SetPlayedCards(played);
            }
            int tricks = 0;
            for (AI* seat : seats) {
                EXPECT_TRUE(seat->distributedCards.empty());
                EXPECT_TRUE(seat->distributedCardsGO.empty());
                tricks += seat->tricksWon;
            }
            // Each of the 13 tricks has one winner, so the four counts must add up to 13 however
            // they are spread.
            EXPECT_EQ(tricks, 13);
        }
    }
}
