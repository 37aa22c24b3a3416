/*
 * Runs whole matches through the real manager, rules, catalogue and animations, with short
 * durations and four computer seats. Tests set preferences, a sealer or a held seat, call Build,
 * and then advance the host until an event has been recorded. Static manager events fill a journal
 * of dealers, calls, leaders, scores and winners, which the assertions read instead of the
 * manager's inner steps. Later rounds start only when a test calls InitiateRound, as no scoreboard
 * does it here. The last tests cover the seal that precedes the first deal and the salt of a
 * resumed match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/CardsHelper.h"
#include "game/GameLogic.h"
#include "game/GameManager.h"
#include "platform/EngineFixture.h"
#include "platform/Engine.h"
#include "platform/HeadlessHost.h"
#include "platform/Input.h"
#include "platform/Prefs.h"
#include "platform/Random.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Ui.h"
#include "players/AI.h"
#include "presentation/CardsAnimation.h"
#include "presentation/GameAnimations.h"
#include "shell/GameBackPanel.h"
#include "shell/MatchJournal.h"
#include "shell/MatchSealer.h"
#include "shell/ShellUi.h"

namespace {

// A computer seat whose call request can be held back, standing in for a human
// who has not answered yet.
class HeldSeat : public AI {
public:
    // While false the seat calls like any other computer seat; set it before the seat is asked.
    bool hold = false;
    IndexCallback pending;
    int pendingIndex = -1;
    void SetPlayerCallCount(int index, IndexCallback callback) override {
        if (!hold) return AI::SetPlayerCallCount(index, std::move(callback));
        pending = std::move(callback);
        pendingIndex = index;
    }
    // Needs a pending request. The call is stored before the callback runs, because the callback
    // is what lets the flow go on and read it.
    void Answer() {
        calledTricks = 3;
        // The request leaves the field before it is run, so a new request arriving during the
        // callback is kept and not cleared.
        IndexCallback callback = std::move(pending);
        pending = nullptr;
        callback(pendingIndex);
    }
};

// What the match flow reported.
struct Journal {
    std::vector<int> callSeats;           // per call, the seat
    // Compared with the dealers list to check that the seat below the dealer leads.
    std::vector<int> firstLeaders;        // per round, the first trick's leader
    std::vector<int> dealers;             // per round
    std::vector<std::vector<float>> scores;
    // Running sums as they stood when each round was scored, one entry per round, so index r
    // matches scores[r].
    std::vector<std::vector<float>> totals;
    std::vector<int> winners;
    bool everyHandHadASpade = true;
};

// The match flow with its real rules, catalogue and animations (brisk durations)
// and four computer seats; seat 0 may hold back its call.
class GameManagerTest : public FreshWorldTest {
protected:
    void SetUp() override {
        FreshWorldTest::SetUp();
        // Fixes the cards and the choices drawn from the generator; the sealing test also expects
        // this 3 as the match seed.
        Random::Seed(3);
    }

    // Kept apart from SetUp so that a test can store a preference or install a sealer before the
    // manager exists.
    void Build() {
        Engine::BeginBuild();
        SceneObject* root = Engine::CreateObject("GameManager");
        manager = root->AddComponent<GameManager>();
        auto* logic = root->AddComponent<GameLogic>();
        auto* cards = root->AddComponent<CardsAnimation>();
        auto* anim = root->AddComponent<GameAnimations>();
        Transform* deck = Spot("Deck", {0, 0.05f, 0});
        auto* helper = Engine::CreateObject("CardsHelper")->AddComponent<CardsHelper>();
        for (const char* suit : {"C", "D", "H", "S"})
            for (const char* rank : {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"})
                helper->cardDeckSprites.push_back(TextureRegistry::Get(std::string(suit) + "_" + rank, 250, 350));
        helper->cardBackTexture = TextureRegistry::Get("card_back", 250, 350);
        helper->cardPr = [] {
            SceneObject* card = Engine::CreateObject("Card");
            card->AddComponent<MeshRenderer>();
            // Back has to be created first: the next line puts the renderer on child 0.
            for (const char* child : {"Back", "Shadow", "Frame"}) Engine::CreateObject(child, card->transform());
            card->transform()->GetChild(0)->gameObject()->AddComponent<MeshRenderer>();
            return card;
        };
        helper->cardParent = deck;
        logic->cardsHelper = helper;
        logic->gameManager = manager;
        logic->deckParentTransform = deck;
        cards->initialCardsTransform = deck;
        cards->leftHandCardsTargetTransform = Spot("Left", {0, 0.05f, 2});
        cards->rightHandCardsTargetTransform = Spot("Right", {0, 0.05f, -2});
        // The durations from here on are cut to fractions of a second so that full matches finish
        // within the tests' time limits.
        cards->deckToInitPositionDuration = cards->deckToInitRotationDuration = 0.1f;
        cards->shuffleCardsToHandDuration = 0.1f;
        cards->handToInitPositionDelay = 0.01f;
        anim->cardsAnimation = cards;
        anim->gameManager = manager;
        anim->deckParentTransform = deck;
        anim->playedCardMoveDur = anim->playedCardRotationDur = anim->cardToAiDur = 0.05f;
        anim->cardsToWinningCardMoveDur = anim->winningCardSizeChangeDur = 0.02f;
        anim->winningCardToAvatarDur = anim->winningCardSizeDecreaseDur = 0.02f;
        // Holders, played-card spots and seats are appended in the same pass, so one index selects
        // the same player in all these lists.
        for (int i = 0; i < 4; ++i) {
            Transform* holder = Spot("Holder" + std::to_string(i), {float(i), 0.1f, 5});
            anim->playerPositionTransforms.push_back(holder);
            anim->playerPlayedCardsTransforms.push_back(Spot("Played" + std::to_string(i), {float(i), 0.2f, 1}));
            auto* seat = Engine::CreateObject("Player" + std::to_string(i))->AddComponent<HeldSeat>();
            seat->gameLogic = logic;
            seat->cardsHelper = helper;
            seat->gameManager = manager;
            seat->playerCardTransform = holder;
            manager->playerScripts.push_back(seat);
            seats.push_back(seat);
        }
        manager->gameLogic = logic;
        manager->gameAnimations = anim;
        manager->playerAvatarPositionTransform = Spot("Avatar", {-3, 0.3f, 3});
        // Even the computer players' pause before a card is short, but the range is not empty.
        manager->minPlayerCardDur = 0.01f;
        manager->maxPlayerCardDur = 0.02f;
        Engine::EndBuild();
        // Subscribes before the host takes its first step, so the first deal is not missed.
        Listen();
    }
    Transform* Spot(const std::string& name, Vec3 at) {
        SceneObject* spot = Engine::CreateObject(name);
        spot->transform()->SetPosition(at);
        return spot->transform();
    }
    void Listen() {
        GameManager::CardsDealtEvent.Subscribe(this, [this](GameManager* m) {
            journal.dealers.push_back(m->DealerIndex());
            // Hands are inspected at the moment of dealing, before play removes cards. One hand
            // without a spade turns the flag false for the rest of the match.
            for (const auto& hand : m->distributingPlayerCards)
                journal.everyHandHadASpade &= std::any_of(hand.begin(), hand.end(), [](const CallBreakCard* c) {
                    return c->GetSuit() == Suit::Spade;
                });
        });
        GameManager::CallMadeEvent.Subscribe(this, [this](GameManager*, int seat) { journal.callSeats.push_back(seat); });
        GameManager::CardPlayedEvent.Subscribe(
            this, [this](GameManager* m, int seat, int position, CallBreakCard*, SceneObject*, const std::vector<SceneObject*>&) {
                // Position 0 of trick 1 occurs once per round, which gives one leader per round.
                if (m->TrickCount() == 1 && position == 0) journal.firstLeaders.push_back(seat);
            });
        GameManager::RoundScoredEvent.Subscribe(this, [this](GameManager* m, const std::vector<float>& s) {
            journal.scores.push_back(s);
            // The sums are read inside the scoring event, so the manager must have added the round
            // before raising it.
            journal.totals.push_back(m->PlayerPointsSum());
        });
        GameManager::MatchEndedEvent.Subscribe(this, [this](GameManager*, int w) { journal.winners.push_back(w); });
    }

    HeadlessHost host;
    GameManager* manager = nullptr;
    std::vector<HeldSeat*> seats;
    Journal journal;
};

// With hasKey false nothing is stored and value goes unused, which tests the default.
struct VariantCase {
    bool hasKey;
    int value;
    bool callBreak;
};

class VariantPreference : public GameManagerTest, public ::testing::WithParamInterface<VariantCase> {};

// A missing key and 0 both mean Call Break with five rounds; 1 and 7 both select the other
// variant, so any of the tested non-zero values counts the same. The preference must be written
// before Build.
TEST_P(VariantPreference, ChoosesTheVariantFromTheStoredValue) {
    if (GetParam().hasKey) Prefs::SetInt("IsCallBreak", GetParam().value);
    Build();
    host.Step();
    EXPECT_EQ(manager->isCallBreak, GetParam().callBreak);
    EXPECT_EQ(manager->MaxRoundCount(), GetParam().callBreak ? 5 : 30);
    EXPECT_EQ(manager->trumpSuit, Suit::Spade);
}

INSTANTIATE_TEST_SUITE_P(MissingZeroAndOthers, VariantPreference,
                         ::testing::Values(VariantCase{false, 0, true}, VariantCase{true, 0, true},
                                           VariantCase{true, 1, false}, VariantCase{true, 7, false}));

TEST_F(GameManagerTest, ACallBreakMatchPlaysFiveRoundsWithTheDealerAndLeaderRotating) {
    Build();
    // The first round starts by itself. The limit of 2000 only keeps a stuck match from running
    // forever.
    ASSERT_TRUE(host.RunUntil([&] { return journal.scores.size() == 1; }, 2000));
    host.RunFor(5);
    EXPECT_EQ(manager->RoundCount(), 1);  // no scoreboard here: nobody starts round 2
    for (int round = 2; round <= 5; ++round) {
        manager->InitiateRound();
        ASSERT_TRUE(host.RunUntil([&] { return static_cast<int>(journal.scores.size()) == round; }, 2000));
    }
    // Gives the flow time to pass from the last score to the end of the match.
    host.RunFor(5);
    EXPECT_TRUE(manager->IsGameOver());
    // The dealer moves down one seat per round and wraps from 0 to 3. The leader is the seat below
    // the dealer, so dealers 0, 3, 2, 1, 0 give leaders 3, 2, 1, 0, 3.
    EXPECT_EQ(journal.dealers, (std::vector<int>{0, 3, 2, 1, 0}));
    EXPECT_EQ(journal.firstLeaders, (std::vector<int>{3, 2, 1, 0, 3}));
    std::vector<int> expectedCalls;
    // Calls are asked in the same seat order each round; unlike the lead, this does not rotate
    // with the dealer.
    for (int round = 0; round < 5; ++round) expectedCalls.insert(expectedCalls.end(), {3, 2, 1, 0});
    EXPECT_EQ(journal.callSeats, expectedCalls);
    EXPECT_TRUE(journal.everyHandHadASpade);
    ASSERT_EQ(journal.winners.size(), 1u);
    const auto& totals = journal.totals.back();
    // max_element returns the first largest entry, so on equal totals the lowest seat must win.
    EXPECT_EQ(journal.winners[0], std::max_element(totals.begin(), totals.end()) - totals.begin());
    // Once the match is over, asking for another round must change nothing.
    manager->InitiateRound();
    host.RunFor(5);
    EXPECT_EQ(manager->RoundCount(), 5);
}

TEST_F(GameManagerTest, TotalsAreTheRoundScoresSummedAndRoundedToOneDecimalEachRound) {
    Build();
    for (int round = 1; round <= 5; ++round) {
        if (round > 1) manager->InitiateRound();
        ASSERT_TRUE(host.RunUntil([&] { return static_cast<int>(journal.scores.size()) == round; }, 2000));
    }
    std::vector<float> sum(4, 0);
    for (size_t r = 0; r < journal.scores.size(); ++r)
        for (size_t s = 0; s < 4; ++s) {
            // Rounding is applied to the running total each round, not once at the end: a total of
            // 4.2 plus 1.11 is 5.31 and is carried on as 5.3. The sum is formed in double and
            // stored as float, because the comparison below is exact.
            sum[s] = static_cast<float>(std::nearbyint((double(sum[s]) + journal.scores[r][s]) * 10) / 10);
            EXPECT_EQ(journal.totals[r][s], sum[s]) << "round " << r + 1 << " seat " << s;
        }
}

TEST_F(GameManagerTest, CallBridgeSkipsTheFirstCallsAndEndsOnceATotalReachesThirty) {
    Prefs::SetInt("IsCallBreak", 1);
    Build();
    while (!manager->IsGameOver()) {
        // The count before the round tells whether one must be requested: the opening round starts
        // by itself, the others need InitiateRound.
        const size_t before = journal.scores.size();
        if (before > 0) manager->InitiateRound();
        ASSERT_TRUE(host.RunUntil([&] { return journal.scores.size() == before + 1; }, 2000));
        // A bound on the number of rounds, since this variant ends on points and not on a fixed
        // count in this test.
        ASSERT_LT(journal.scores.size(), 200u);
    }
    // Four calls per round except in the first, so a match of n rounds records 4 * (n - 1).
    EXPECT_EQ(journal.callSeats.size(), 4 * (journal.scores.size() - 1));
    // Checks the rounds before the last, where no seat may have reached 30 yet. Writing r + 1 <
    // size avoids subtracting from an unsigned size.
    for (size_t r = 0; r + 1 < journal.totals.size(); ++r)
        EXPECT_LT(*std::max_element(journal.totals[r].begin(), journal.totals[r].end()), 30.0f);
    EXPECT_GE(*std::max_element(journal.totals.back().begin(), journal.totals.back().end()), 30.0f);
    EXPECT_EQ(journal.winners.size(), 1u);
}

TEST_F(GameManagerTest, WhileTheHumanCallIsAwaitedEscapeOpensTheQuitPanelAndTheFlowKeepsWaiting) {
    Build();
    // Set before the first step, so seat 0 cannot have answered already.
    seats[0]->hold = true;
    SceneObject* canvas = ShellUi::BuildCanvas("Canvas");
    GameBackPanel* quit = ShellUi::BuildGameBackPanel(canvas->transform(), "Leave?");
    // Seat 0 is asked last, so by now seats 3, 2 and 1 have called and only its answer is missing.
    ASSERT_TRUE(host.RunUntil([&] { return static_cast<bool>(seats[0]->pending); }, 100));
    Input::KeyDown(KeyCode::Escape);
    host.RunFor(2);
    // The panel opens while the flow waits, and the two seconds that pass neither add a call nor
    // begin a trick.
    EXPECT_TRUE(quit->background->gameObject()->activeSelf());
    EXPECT_EQ(journal.callSeats, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(manager->TrickCount(), 0);
    // Answering through the stored callback must resume the same round, with seat 0 recorded
    // fourth and the first trick under way.
    seats[0]->Answer();
    host.RunFor(1);
    EXPECT_EQ(journal.callSeats, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_GE(manager->TrickCount(), 1);
}

TEST_F(GameManagerTest, ASecondRoundStartWhileARoundIsPlayedIsIgnored) {
    Build();
    // One step gets the opening round going; the two extra starts then arrive while it is in
    // progress.
    host.Step();
    manager->InitiateRound();
    manager->InitiateRound();
    ASSERT_TRUE(host.RunUntil([&] { return !journal.scores.empty(); }, 2000));
    host.RunFor(5);
    EXPECT_EQ(manager->RoundCount(), 1);
    // A single deal and a single score show that neither extra start queued a second round for
    // later.
    EXPECT_EQ(journal.dealers.size(), 1u);
    EXPECT_EQ(journal.scores.size(), 1u);
}

// A sealer whose digest answers when the test says (as the page's SubtleCrypto does).
class HeldSealer : public MatchSealer {
public:
    // Lets a test tell a newly made salt from one taken out of a journal.
    int saltsMade = 0;
    std::function<void(std::string)> pending;
    std::string NewSalt(uint64_t) override {
        ++saltsMade;
        return "000102030405060708090a0b0c0d0e0f";
    }
    // Keeps the callback and returns without an answer, so the commitment stays open until a test
    // calls pending.
    void Commit(uint64_t, const std::string&, std::function<void(std::string)> done) override { pending = std::move(done); }
};

TEST_F(GameManagerTest, TheFirstDealWaitsForTheSealAndAnUnsealedMatchDealsAtOnce) {
    // The test keeps its own reference, since it must reach the stored callback after handing the
    // sealer over.
    auto sealer = std::make_shared<HeldSealer>();
    MatchSealer::Install(sealer);
    int sealedEvents = 0;
    GameManager::MatchSealedEvent.Subscribe(this, [&sealedEvents](GameManager*) { ++sealedEvents; });
    Build();
    // Five seconds without an answer: no round, no deal and no sealed event may appear.
    host.RunFor(5);
    ASSERT_TRUE(sealer->pending);
    EXPECT_EQ(manager->RoundCount(), 0);
    EXPECT_TRUE(journal.dealers.empty());
    EXPECT_EQ(sealedEvents, 0);
    const std::string commitment(64, 'c');
    // Plays the part of the finished digest; only now may the first deal follow, after exactly one
    // sealed event.
    sealer->pending(commitment);
    ASSERT_TRUE(host.RunUntil([&] { return !journal.dealers.empty(); }, 100));
    EXPECT_EQ(sealedEvents, 1);
    EXPECT_EQ(manager->Seal().seed, 3u);
    EXPECT_EQ(manager->Seal().salt, "000102030405060708090a0b0c0d0e0f");
    // The commitment is 64 characters long, while the fingerprint shows only eight.
    EXPECT_EQ(manager->Seal().Fingerprint(), "cccccccc");
    // The handler refers to a local counter, so it has to be removed before the test returns.
    GameManager::MatchSealedEvent.Unsubscribe(this);
}

TEST_F(GameManagerTest, WithoutASealerTheMatchIsUnsealedAndDealsAsBefore) {
    // Relies on no sealer being installed when the manager is built.
    Build();
    ASSERT_TRUE(host.RunUntil([&] { return !journal.dealers.empty(); }, 100));
    EXPECT_FALSE(manager->Seal().IsSealed());
    EXPECT_EQ(manager->Seal().Fingerprint(), "");
}

// The salt belongs to the match's inputs: a resumed match reveals what its start
// committed to, and a journal from before salts gets one.
TEST_F(GameManagerTest, AResumedMatchKeepsTheSaltOfItsJournal) {
    auto sealer = std::make_shared<HeldSealer>();
    MatchSealer::Install(sealer);
    // The first pass resumes with a stored salt, the second with an empty one standing for a
    // journal that has none.
    for (const std::string salt : {"ffeeddccbbaa99887766554433221100", ""}) {
        MatchJournalData journal;
        journal.seed = 3;
        journal.salt = salt;
        journal.round = 1;
        // The request has to be in place before the manager is created, because the manager picks
        // it up as it starts.
        MatchJournal::RequestResume(journal);
        // The sealer is shared by both passes, so its count starts again for each.
        sealer->saltsMade = 0;
        Engine::BeginBuild();
        SceneObject* root = Engine::CreateObject("Resumed");
        auto* resumed = root->AddComponent<GameManager>();
        resumed->keepJournal = true;
        Engine::EndBuild();
        host.Step();
        EXPECT_EQ(resumed->Seal().salt, salt.empty() ? "000102030405060708090a0b0c0d0e0f" : salt);
        // A stored salt must not even cause a new one to be made; an empty one causes exactly one.
        EXPECT_EQ(sealer->saltsMade, salt.empty() ? 1 : 0);
        // Removes this pass's manager, and a step is run before the next pass builds its own.
        Engine::Destroy(root);
        host.Step();
    }
}

}  // namespace
