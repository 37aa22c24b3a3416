/*
 * Answers the table's requests to a computer seat for a call or a card. With a match, the choice
 * rests on the match's view of the seat; without one, the seat relies on its own hand and its
 * record of the round's plays. SetCards empties that record, GiveCard notes the trick in progress
 * and SetPlayedCards files it once finished. Easy and Hard take one number from _levelRng per
 * decision, so replayed decisions must advance it by the same amount.
 */
#include "players/AI.h"


#include <algorithm>
#include <string>

#include "game/GameLogic.h"
#include "game/GameManager.h"
#include "platform/Log.h"
#include "players/BotPlayers.h"
#include "players/CardChoice.h"
#include "players/MatchBot.h"
#include "platform/MainThread.h"
#include "platform/Object.h"

#include <thread>
#include "platform/SceneObject.h"
#include "platform/Transform.h"

void AI::SetCards(const std::vector<CallBreakCard*>& cards, const std::vector<SceneObject*>& cardsGO) {
    PlayerAndAI::SetCards(cards, cardsGO);
    for (auto& suit : _playedCardFromSuit) suit.clear();
    _roundPlays.clear();
    // At a table the match seeded the level's generator at its deal (OnMatchDealt).
    if (level != BotLevel::Normal && !CurrentMatch())
        _levelRng = Rng(Random::DerivedSeed(MatchBot::DealSalt(SeatIndex())));
}

const Match* AI::CurrentMatch() const { return gameManager ? gameManager->CurrentMatch() : nullptr; }

void AI::OnMatchDealt(const Match& match) {
    // Seeding from the deal with a salt for the seat makes the level's choices repeatable when the
    // same match is replayed.
    if (level != BotLevel::Normal) _levelRng = Rng(match.DealSeed(MatchBot::DealSalt(SeatIndex())));
}

// Works out the decision from the match alone, without touching the hand or calling back. Easy and
// Hard use up one draw here, just as a live decision does.
std::optional<MatchDecision> AI::ReplayDecision(const Match& match) {
    const int seat = SeatIndex();
    const SeatView view = match.View(seat);
    if (match.CurrentPhase() == Match::Phase::Calling)
        return MatchDecision::Call(seat, level == BotLevel::Normal ? NormalCallOf(view)
                                                                   : ChooseCall(level, view, _levelRng.Next()));
    return MatchDecision::Card(seat, level == BotLevel::Normal ? NormalCardOf(view)
                                                               : ChooseCard(level, view, _levelRng.Next()));
}

void AI::SkipReplayedDecision() {
    // Discards the draw the skipped decision would have used, so later choices get the same
    // numbers as in live play. Normal draws nothing.
    if (level != BotLevel::Normal) _levelRng.Next();
}

// Also gives 0 when there is no manager or the seat is not listed, so 0 alone does not prove the
// seat was found.
int AI::SeatIndex() const {
    if (!gameManager) return 0;
    for (size_t i = 0; i < gameManager->playerScripts.size(); ++i)
        if (gameManager->playerScripts[i] == this) return static_cast<int>(i);
    return 0;
}

SeatView AI::ViewOf(const GameManager& manager, int seat, const std::vector<Play>& plays, bool calling) {
    TableState table;
    table.isCallBreak = manager.isCallBreak;
    table.roundCount = manager.RoundCount();
    table.fullHandSize = manager.playerCardsCount;
    table.trumpSuit = SuitIndex(manager.trumpSuit);
    table.firstLeader = Rules::PlayOrder(manager.DealerIndex(), -1)[0];
    const auto& seats = manager.playerScripts;
    const bool noCalls = !table.isCallBreak && table.roundCount == 1;
    for (size_t s = 0; s < seats.size() && s < 4; ++s) {
        table.hands[s] = Cards::MaskOf(Rules::ValuesOf(seats[s]->distributedCards));
        // While calling, only the seats after this one (3, 2, 1, 0) have called this round.
        const bool called = !calling || static_cast<int>(s) > seat;
        // -1 stands for no call. When seat 2 is calling, only seat 3 passes its calledTricks on
        // and seats 0 to 2 get -1, so a number that is not yet this round's call stays out of the
        // view.
        table.calls[s] = noCalls || !called ? -1 : seats[s]->calledTricks;
    }
    table.plays = plays;
    return SeatView::Of(table, seat);
}

SeatView AI::View() const {
    if (const Match* match = CurrentMatch()) return match->View(SeatIndex());
    std::vector<Play> plays = _roundPlays;
    const std::vector<int>& order = gameManager->TrickSequence();
    // Four cards make a trick, so with 8 cards filed the trick in progress has index 2.
    const auto trick = static_cast<uint8_t>(_roundPlays.size() / 4);
    for (size_t p = 0; p < _currentTrick.size() && p < order.size(); ++p)
        plays.push_back({static_cast<uint8_t>(Cards::Id(Rules::ValueOf(_currentTrick[p]))),
                         static_cast<uint8_t>(order[p]), trick});
    return ViewOf(*gameManager, SeatIndex(), plays, _calling);
}

void AI::OnCardsDistributed() {
    for (SceneObject* card : distributedCardsGO) card->SetActive(false);
    if (playerCardTransform) playerCardTransform->SetLocalScale(Vec3(1, 1, 1));
}

void AI::SetPlayerCallCount(int callIndex, IndexCallback callback) {
    if (level == BotLevel::Normal && CurrentMatch()) {
        calledTricks = NormalCallOf(View());
    } else if (level == BotLevel::Normal) {
        calledTricks = gameLogic->BidCall(distributedCards);
    } else {
        // Without a match, View passes this flag to ViewOf, which then hides the calls not yet
        // made. It must be down again before play, or the view would lose calls that were made.
        _calling = true;
        calledTricks = ChooseCall(level, View(), _levelRng.Next());
        _calling = false;
    }
    UpdateTrickCountText();
    if (callback) callback(callIndex);
}

void AI::GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers) {
    PlayerAndAI::GiveCard(playedCards, index, getCardFromPlayers);
    if (level == BotLevel::Normal && CurrentMatch()) {
        // The fixed rules on the seat's view of the match.
        if (!distributedCards.empty()) SendChosenId(NormalCardOf(View()), index, getCardFromPlayers);
        return;
    }
    if (level == BotLevel::Normal) {
        GetPlayingCards(index, getCardFromPlayers);
        return;
    }
    // An empty hand returns before the draw, so it neither calls back nor moves the generator.
    if (distributedCards.empty()) return;
    _currentTrick = playedCards;
    const SeatView view = View();
    // Drawn before any thread starts: the worker gets its own copy of the view and a fixed seed,
    // so its timing cannot change the choice.
    const uint64_t seed = _levelRng.Next();
    if (level == BotLevel::Hard && thinkOffMainThread) {
        thinking = true;
        ++thinkingCount;
        Ref<AI> self(this);
        std::thread([self, view, seed, index, getCardFromPlayers] {
            const int id = ChooseCard(BotLevel::Hard, view, seed);
            // The answer goes back through the main thread because sending a card changes the hand
            // and runs the caller's callback.
            MainThread::Post([self, id, index, getCardFromPlayers] {
                // Lowered before the seat is checked, so a seat destroyed meanwhile does not leave
                // ThinkingCount above zero.
                --thinkingCount;
                if (AI* seat = self.get()) {
                    seat->thinking = false;
                    seat->SendChosenId(id, index, getCardFromPlayers);
                }
            });
        }).detach();
        return;
    }
    SendChosenId(ChooseCard(level, view, seed), index, getCardFromPlayers);
}

void AI::SendChosenId(int id, int index, const CardCallback& callback) {
    // Must return right after sending, since SendPlayingCard erases from the list this loop walks.
    // An id that is not in the hand sends nothing.
    for (CallBreakCard* card : distributedCards)
        if (Cards::Id(Rules::ValueOf(card)) == id) return SendPlayingCard(card, index, callback);
}

void AI::SetPlayedCards(const std::vector<CallBreakCard*>& playedCards) {
    // The order must still be that of the finished trick, as cards and seats are paired by
    // position. With no manager it is empty and _roundPlays gains nothing, though the per-suit
    // memory below is still filled.
    const std::vector<int>& order = gameManager ? gameManager->TrickSequence() : std::vector<int>{};
    const auto trick = static_cast<uint8_t>(_roundPlays.size() / 4);
    for (size_t p = 0; p < playedCards.size() && p < order.size(); ++p)
        _roundPlays.push_back({static_cast<uint8_t>(Cards::Id(Rules::ValueOf(playedCards[p]))),
                               static_cast<uint8_t>(order[p]), trick});
    // The trick now sits in _roundPlays; leaving it here too would make View count its cards
    // twice.
    _currentTrick.clear();
    for (const CallBreakCard* card : playedCards) {
        const int suit = SuitIndex(card->GetSuit());
        if (suit < 0 || suit > 3) continue;
        _playedCardFromSuit[static_cast<size_t>(suit)].push_back(card->GetValue());
    }
}

std::array<uint16_t, 4> AI::PlayedRanks() const {
    std::array<uint16_t, 4> ranks{};
    for (size_t suit = 0; suit < 4; ++suit)
        for (int value : _playedCardFromSuit[suit])
            if (value >= 0 && value < 16) ranks[suit] = static_cast<uint16_t>(ranks[suit] | (1u << value));
    return ranks;
}

void AI::GetPlayingCards(int index, const CardCallback& callback) {
    if (distributedCards.empty()) return;
    NormalTurn turn;
    // The chosen position indexes distributedCards below, so handValues must be in the same order
    // as that list.
    turn.hand = handValues;
    turn.legal = playableCardsIndexes;
    turn.trick = trickValues;
    turn.played = PlayedRanks();
    turn.trump = gameManager->trumpSuit;
    std::vector<std::string> lines;
    // The explanation lines are requested only when info logging is on; the choice itself comes
    // back as a position, negative for none.
    const int position = NormalCardChoice(turn, Log::InfoWanted() ? &lines : nullptr, gameObject()->name);
    for (const std::string& line : lines) Log::Info(line);
    if (position < 0) return;
    SendPlayingCard(distributedCards[static_cast<size_t>(position)], index, callback);
}

void AI::SendPlayingCard(CallBreakCard* card, int index, const CardCallback& callback) {
    size_t position = 0;
    while (position < distributedCards.size() && distributedCards[position] != card) ++position;
    if (position == distributedCards.size()) return;  // not in the hand: nothing to send
    // The callback runs while the card is still in the hand. It must leave both lists unchanged,
    // because position was found beforehand and is used for the two erases that keep cards and
    // objects paired.
    if (callback) callback(card, distributedCardsGO[position], index);
    distributedCards.erase(distributedCards.begin() + static_cast<std::ptrdiff_t>(position));
    distributedCardsGO.erase(distributedCardsGO.begin() + static_cast<std::ptrdiff_t>(position));
}
