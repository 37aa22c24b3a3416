#include "players/MatchBot.h"

#include "players/BotPlayers.h"
#include "players/ChoiceMemo.h"

void MatchBot::OnDeal(const Match& match) {
    if (level != BotLevel::Normal) rng = Rng(match.DealSeed(DealSalt(seat)));
}

int MatchBot::Call(const SeatView& view) {
    return level == BotLevel::Normal ? NormalCallOf(view) : ChooseCall(level, view, rng.Next());
}

int MatchBot::Card(const SeatView& view) {
    return level == BotLevel::Normal ? NormalCardOf(view) : ChooseCard(level, view, rng.Next());
}

MatchDecision MatchBot::Decide(const Match& match) {
    const SeatView view = match.View(seat);
    const bool calling = match.CurrentPhase() == Match::Phase::Calling;
    if (memo && level == BotLevel::Hard) {
        const int choice = memo->Choose(level, calling, view, rng.Next());
        return calling ? MatchDecision::Call(seat, choice) : MatchDecision::Card(seat, choice);
    }
    if (calling) return MatchDecision::Call(seat, Call(view));
    return MatchDecision::Card(seat, Card(view));
}
