#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "game/PlayerAndAI.h"
#include "platform/Random.h"
#include "players/BotLevel.h"
#include "players/SeatView.h"

class GameLogic;
class GameManager;

// A computer seat: calls with the hand estimate and chooses its card with a fixed,
// deterministic rule set over its legal cards, the trick in progress and a per-suit
// memory of the cards played in the round's finished tricks. Every decision is made
// and reported inside the request.
class AI : public PlayerAndAI {
public:
    GameLogic* gameLogic = nullptr;
    // Normal plays the fixed rules above; Easy and Hard choose from the seat's view.
    BotLevel level = BotLevel::Normal;
    // Hard thinks on a worker thread and answers on the main thread (the window);
    // otherwise every level answers inside the request (headless runs, tests).
    static inline bool thinkOffMainThread = false;

    // Base behaviour, then forgets the previous round's played cards.
    void SetCards(const std::vector<CallBreakCard*>& cards, const std::vector<SceneObject*>& cardsGO) override;
    // Hides the hand's card objects and resets the card holder's scale.
    void OnCardsDistributed() override;
    // Calls the estimate of the hand and reports callIndex at once.
    void SetPlayerCallCount(int callIndex, IndexCallback callback) override;
    // Chooses a legal card and reports it at once.
    void GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers) override;
    // Remembers the ranks of the finished trick, per suit.
    void SetPlayedCards(const std::vector<CallBreakCard*>& playedCards) override;
    // Easy and Hard seed their generator from the match's deal.
    void OnMatchDealt(const Match& match) override;
    std::optional<MatchDecision> ReplayDecision(const Match& match) override;
    void SkipReplayedDecision() override;

    // What this seat knows now: its view of the table's match (or, with no match,
    // its own hand, the calls and the round's plays as it saw them).
    SeatView View() const;
    // The view of any seat: the table's state handed to SeatView::Of. plays holds the
    // round's cards so far with their seats; calling: the calls are being made.
    static SeatView ViewOf(const GameManager& manager, int seat, const std::vector<Play>& plays, bool calling);
    // Workers whose answer has not yet reached the main thread (any seat).
    static int ThinkingCount() { return thinkingCount.load(); }
    // Counts a worker of another component (the hint) in ThinkingCount: +1 when it starts, -1 when answered.
    static void CountWorker(int delta) { thinkingCount += delta; }

    // The remembered ranks of one suit (0..3), in the order recorded.
    const std::vector<int>& PlayedValuesOfSuit(int suit) const { return _playedCardFromSuit[static_cast<size_t>(suit)]; }

private:
    std::array<std::vector<int>, 4> _playedCardFromSuit;
    void GetPlayingCards(int index, const CardCallback& callback);
    void SendPlayingCard(CallBreakCard* card, int index, const CardCallback& callback);
    // The memory as one rank bit set per suit.
    std::array<uint16_t, 4> PlayedRanks() const;

    // The round's finished tricks with the seat of every card.
    std::vector<Play> _roundPlays;
    std::vector<CallBreakCard*> _currentTrick;
    bool _calling = false;
    // Seeds this round's Easy or Hard choices; made from the match's random source
    // without drawing from it.
    Rng _levelRng{1};
    bool thinking = false;
    static inline std::atomic<int> thinkingCount{0};
    int SeatIndex() const;
    const Match* CurrentMatch() const;
    void SendChosenId(int id, int index, const CardCallback& callback);
};
