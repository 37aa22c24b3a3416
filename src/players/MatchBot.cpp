/*
 * Runs the computer seats: turns a seat's view of the match into a call or a card, and plays whole
 * matches between four Hard seats. Normal's answers depend only on what it is shown, while the
 * other levels also pass one number from the seat's generator. OnDeal must therefore run after
 * each deal and before that round's first Decide.
 */
#include "players/MatchBot.h"

#include <array>

#include "players/BotPlayers.h"
#include "players/ChoiceMemo.h"

// Reseeding at each deal makes a seat's draws depend on the deal and the seat alone, not on
// earlier rounds. Normal never draws, so it skips this.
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
    const bool calling = match.CurrentPhase() == Match::Phase::Calling;
    if (level == BotLevel::Normal) {
        // Normal reads only its hand and, for a card, the glance: the whole view is not built.
        return calling ? MatchDecision::Call(seat, NormalCallOf(match.Hand(seat)))
                       : MatchDecision::Card(seat, NormalCardOf(match.Glance(seat)));
    }
    const SeatView view = match.View(seat);
    if (memo && level == BotLevel::Hard) {
        // The draw is made with or without a memo, so the generator advances once per decision
        // either way.
        const int choice = memo->Choose(level, calling, view, rng.Next());
        return calling ? MatchDecision::Call(seat, choice) : MatchDecision::Card(seat, choice);
    }
    if (calling) return MatchDecision::Call(seat, Call(view));
    return MatchDecision::Card(seat, Card(view));
}

SeatResult HardSeatResult(MatchVariant variant, uint64_t seed, ChoiceMemo* memo) {
    MatchRules rules;
    rules.variant = variant;
    Match match(rules, seed);
    std::array<MatchBot, 4> seats{MatchBot(BotLevel::Hard, 0), MatchBot(BotLevel::Hard, 1), MatchBot(BotLevel::Hard, 2),
                                  MatchBot(BotLevel::Hard, 3)};
    for (MatchBot& seat : seats) seat.UseMemo(memo);
    SeatResult result;
    // Set before the loop so that the first NextRound already reaches the bots' OnDeal.
    match.SetListener([&](const MatchEvent& e) {
        if (e.kind == MatchEvent::Kind::Dealt)
            for (MatchBot& seat : seats) seat.OnDeal(match);
        if (e.kind == MatchEvent::Kind::RoundScored) result.rounds.push_back(e.scores[0]);
    });
    while (!match.IsOver()) {
        // No seat is asked between rounds; NextRound must move the match on first.
        if (match.CurrentPhase() == Match::Phase::BeforeRound) {
            match.NextRound();
            continue;
        }
        match.Apply(seats[static_cast<size_t>(match.Turn())].Decide(match));
    }
    result.total = match.Totals()[0];
    return result;
}
