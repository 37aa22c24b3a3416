// Speed of the computer seat: one card choice (legal set, rules, callback, removal)
// and the call estimate of a 13-card hand.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "game/CardsHelper.h"
#include "game/GameLogic.h"
#include "game/GameManager.h"
#include "platform/AppContext.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "players/AI.h"

namespace {
// The scene one benchmark plays in: manager, card table, rules and one computer seat, wired by
// hand. The members are raw pointers to objects created through the Engine, so neither they nor
// cards from Cards() should be used once the destructor has reset it.
struct Table {
    GameManager* gameManager = nullptr;
    CardsHelper* cardsHelper = nullptr;
    GameLogic* logic = nullptr;
    AI* ai = nullptr;

    // The reset comes first so that nothing left by an earlier benchmark shares the scene. The
    // manager's object is made inactive before its component is attached, and the round settings
    // are then written straight into the fields.
    Table() {
        Engine::Reset();
        AppContext::InstallFresh();
        SceneObject* managerObject = Engine::CreateObject("GameManager");
        managerObject->SetActive(false);
        gameManager = managerObject->AddComponent<GameManager>();
        gameManager->trumpSuit = Suit::Spade;
        gameManager->isCallBreak = true;
        gameManager->playerCardsCount = 13;
        cardsHelper = Engine::CreateObject("CardsHelper")->AddComponent<CardsHelper>();
        logic = Engine::CreateObject("GameLogic")->AddComponent<GameLogic>();
        logic->cardsHelper = cardsHelper;
        logic->gameManager = gameManager;
        ai = Engine::CreateObject("AI 1")->AddComponent<AI>();
        ai->cardsHelper = cardsHelper;
        ai->gameManager = gameManager;
        ai->gameLogic = logic;
    }
    ~Table() { Engine::Reset(); AppContext::InstallFresh(); }

    // Splits on whitespace and keeps the order, so "D_5 D_10 C_K" gives three cards and an empty
    // string gives an empty list, which stands for leading a trick.
    std::vector<CallBreakCard*> Cards(const std::string& names) {
        std::vector<CallBreakCard*> cards;
        std::istringstream in(names);
        for (std::string name; in >> name;) cards.push_back(cardsHelper->GetICard(name));
        return cards;
    }
};

// One choice per iteration; the hand is put back (two 13-pointer copies) each time.
void RunChoice(benchmark::State& state, const std::string& hand, const std::string& trick, const std::string& memory) {
    Table table;
    std::vector<CallBreakCard*> cards = table.Cards(hand);
    std::vector<SceneObject*> objects;
    // One placeholder object per card, so that the two lists given to SetCards have equal length.
    for (size_t i = 0; i < cards.size(); ++i) objects.push_back(Engine::CreateObject("card"));
    table.ai->SetCards(cards, objects);
    if (!memory.empty()) table.ai->SetPlayedCards(table.Cards(memory));
    // Copied after SetCards, so the loop restores the hand in the order the seat itself keeps,
    // without paying for SetCards again.
    const std::vector<CallBreakCard*> sortedCards = table.ai->distributedCards;
    const std::vector<SceneObject*> sortedObjects = table.ai->distributedCardsGO;
    const std::vector<CallBreakCard*> played = table.Cards(trick);
    CallBreakCard* sent = nullptr;
    const PlayerAndAI::CardCallback callback = [&sent](CallBreakCard* card, SceneObject*, int) { sent = card; };
    for (auto _ : state) {
        // GiveCard takes the chosen card out of the hand. Without restoring both lists together,
        // the hand would shrink with every iteration and cards would lose their objects.
        table.ai->distributedCards = sortedCards;
        table.ai->distributedCardsGO = sortedObjects;
        table.ai->GiveCard(played, static_cast<int>(played.size()), callback);
        benchmark::DoNotOptimize(sent);
    }
}

const char* kHand = "H_4 H_9 H_K C_2 C_7 C_Q D_3 D_8 D_A S_2 S_6 S_J S_A";

// Twelve cards, kHand without S_A, to go with the one trick of four hearts already remembered.
void BM_ChoiceLeadingAfterTheFirstTrick(benchmark::State& state) {
    RunChoice(state, "H_4 H_9 H_K C_2 C_7 C_Q D_3 D_8 D_A S_2 S_6 S_J", "", "H_2 H_3 H_5 H_6");
}
void BM_ChoiceOpeningLead(benchmark::State& state) { RunChoice(state, kHand, "", ""); }
void BM_ChoiceFollowingSecond(benchmark::State& state) { RunChoice(state, kHand, "C_5", "H_A H_Q H_3 H_2"); }
// The hand must follow diamonds with D_3, D_8 or D_A, and only the ace beats D_10; C_K is off
// suit.
void BM_ChoiceLastSeat(benchmark::State& state) { RunChoice(state, kHand, "D_5 D_10 C_K", ""); }
void BM_ChoiceVoidMustTrump(benchmark::State& state) {
    // No diamonds here, and S_10 already lies in the trick, so of the six spades only S_J and S_A
    // beat it.
    RunChoice(state, "H_4 H_9 H_K C_2 C_7 C_Q C_A S_2 S_6 S_J S_A S_3 S_4", "D_5 S_10", "");
}

void BM_BidCall(benchmark::State& state) {
    Table table;
    const std::vector<CallBreakCard*> hand = table.Cards(kHand);
    for (auto _ : state) benchmark::DoNotOptimize(table.logic->BidCall(hand));
}
}  // namespace

BENCHMARK(BM_ChoiceOpeningLead)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChoiceLeadingAfterTheFirstTrick)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChoiceFollowingSecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChoiceLastSeat)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChoiceVoidMustTrump)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BidCall)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
