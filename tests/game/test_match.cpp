/*
 * Plays seeded matches through Match and checks its state, its refusals and the events it sends to
 * the listener. The match loops share one shape: until the match is over, NextRound deals when the
 * phase is BeforeRound, and otherwise Simple picks a decision for the seat in turn and Apply takes
 * it. ViewThroughTable rebuilds a seat's view from plays the test records itself, so the match's
 * own view is compared with an independent one. The last test needs no match and checks card names
 * and score fractions.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/Match.h"
#include "game/Rules.h"
#include "game/SeatView.h"
#include "platform/FloatText.h"

namespace {

// The lowest legal card, the hand estimate as the call: a simple, complete player.
MatchDecision Simple(const Match& match) {
    // Legal() takes no seat, so the decision must be for the seat in turn. Any phase other than
    // Calling falls through to the card, so callers start the round first when the phase is
    // BeforeRound.
    const int seat = match.Turn();
    if (match.CurrentPhase() == Match::Phase::Calling)
        return MatchDecision::Call(seat, Rules::CallEstimate(Cards::ListOf(match.Hand(seat))));
    return MatchDecision::Card(seat, Cards::Lowest(match.Legal()));
}

// The whole table as the old flow handed it to SeatView::Of.
SeatView ViewThroughTable(const Match& match, const std::vector<Play>& plays, int seat) {
    TableState table;
    table.isCallBreak = match.Rules().isCallBreak();
    table.roundCount = match.Round();
    table.trumpSuit = 3;
    // Worked out from the dealer rather than read from the match, so a wrong first leader shows as
    // a difference between the views.
    table.firstLeader = Rules::PlayOrder(match.Dealer(), -1)[0];
    for (int s = 0; s < 4; ++s) {
        table.hands[static_cast<size_t>(s)] = match.Hand(s);
        table.calls[static_cast<size_t>(s)] = match.Calls()[static_cast<size_t>(s)];
    }
    // These must be the plays of the current round only; the caller empties its list after each
    // NextRound.
    table.plays = plays;
    return SeatView::Of(table, seat);
}

MatchRules RulesOf(MatchVariant variant) {
    MatchRules rules;
    rules.variant = variant;
    return rules;
}

}  // namespace

TEST(Match, PlaysWholeMatchesOfBothVariantsWithConsistentEvents) {
    for (MatchVariant variant : {MatchVariant::CallBreak, MatchVariant::CallBridge}) {
        for (uint64_t seed = 1; seed <= 20; ++seed) {
            Match match(RulesOf(variant), seed);
            std::vector<MatchEvent> events;
            match.SetListener([&events](const MatchEvent& e) { events.push_back(e); });
            std::vector<Play> plays;
            int rounds = 0;
            while (!match.IsOver()) {
                if (match.CurrentPhase() == Match::Phase::BeforeRound) {
                    ASSERT_TRUE(match.NextRound());
                    plays.clear();
                    ++rounds;
                    // Turns a match that never ends into a failure instead of a hang.
                    ASSERT_LT(rounds, 200);
                    CardMask all = 0;
                    for (int s = 0; s < 4; ++s) {
                        EXPECT_EQ(Cards::Count(match.Hand(s)), 13);
                        // No card may be in two hands; four separate hands of 13 then have to make
                        // up the full deck of 52.
                        EXPECT_EQ(all & match.Hand(s), 0u);
                        all |= match.Hand(s);
                    }
                    EXPECT_EQ(all, Cards::kAll);
                    // The phase is read again because a round opens with calls or, in Call
                    // Bridge's first round, straight with play.
                    continue;
                }
                const int seat = match.Turn();
                EXPECT_EQ(match.View(seat), ViewThroughTable(match, plays, seat)) << "seed " << seed;
                // The glance a card choice reads is the view's, for every seat, and the
                // turn's legal cards are the view's.
                for (int s = 0; s < 4; ++s) EXPECT_EQ(match.Glance(s), match.View(s).Glance()) << "seed " << seed;
                if (match.CurrentPhase() == Match::Phase::Playing) {
                    EXPECT_EQ(match.Legal(), match.View(seat).Legal()) << "seed " << seed;
                }
                const MatchDecision decision = Simple(match);
                ASSERT_EQ(match.Apply(decision), MatchRefusal::None);
                // A play is recorded only after Apply has taken it, with the seat read before the
                // turn moved on. The trick number uses the size before the push: the fourth play
                // gets 3 / 4 = 0 and the fifth 4 / 4 = 1.
                if (decision.kind == MatchDecision::Kind::Card)
                    plays.push_back({static_cast<uint8_t>(decision.value), static_cast<uint8_t>(seat),
                                     static_cast<uint8_t>(plays.size() / 4)});
            }
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.front().kind, MatchEvent::Kind::Started);
            EXPECT_EQ(events.back().kind, MatchEvent::Kind::MatchOver);
            EXPECT_EQ(events.back().seat, match.Winner());
            if (variant == MatchVariant::CallBreak) {
                EXPECT_EQ(rounds, 5);
            }
            // Per kind: one deal and score per round, 52 cards and 13 tricks per round,
            // 4 calls a round except Call Bridge's first.
            std::map<MatchEvent::Kind, int> count;
            // A kind that never occurred reads as 0 from the map, so a missing event fails the
            // counts below. Five rounds need 260 cards and 65 tricks.
            for (const MatchEvent& e : events) ++count[e.kind];
            EXPECT_EQ(count[MatchEvent::Kind::Dealt], rounds);
            EXPECT_EQ(count[MatchEvent::Kind::RoundScored], rounds);
            EXPECT_EQ(count[MatchEvent::Kind::CardPlayed], 52 * rounds);
            EXPECT_EQ(count[MatchEvent::Kind::TrickWon], 13 * rounds);
            EXPECT_EQ(count[MatchEvent::Kind::Called], 4 * (variant == MatchVariant::CallBridge ? rounds - 1 : rounds));
            // Computer seats draw a pause for each card; seat 0 never does.
            for (const MatchEvent& e : events)
                if (e.kind == MatchEvent::Kind::CardPlayed && e.seat == 0) {
                    EXPECT_EQ(e.pause, 0.0);
                }
            EXPECT_FALSE(match.NextRound());
        }
    }
}

TEST(Match, TheSameSeedDealsTheSameMatchAndPausesDecideLaterDeals) {
    auto decks = [](MatchRules rules, uint64_t seed) {
        Match match(rules, seed);
        std::vector<std::array<uint8_t, 52>> out;
        match.SetListener([&out](const MatchEvent& e) {
            if (e.kind == MatchEvent::Kind::Dealt) out.push_back(e.deck);
        });
        while (!match.IsOver()) {
            if (match.CurrentPhase() == Match::Phase::BeforeRound)
                match.NextRound();
            else
                match.Apply(Simple(match));
        }
        return out;
    };
    const MatchRules rules;
    EXPECT_EQ(decks(rules, 42), decks(rules, 42));
    EXPECT_NE(decks(rules, 42)[0], decks(rules, 43)[0]);
    MatchRules noPauses = rules;
    noPauses.drawsPause = {false, false, false, false};
    // The first deal comes before any card is played, so no pause has been drawn yet and the decks
    // agree. Pauses use up the same random sequence as the deals, so those drawn during round one
    // change the second deck. Replaying a seed therefore needs the same drawsPause.
    EXPECT_EQ(decks(noPauses, 42)[0], decks(rules, 42)[0]);
    EXPECT_NE(decks(noPauses, 42)[1], decks(rules, 42)[1]);
}

TEST(Match, RefusesDecisionsOutOfTurnOrPhaseAndChangesNothing) {
    Match match(MatchRules{}, 5);
    int events = 0;
    match.SetListener([&events](const MatchEvent&) { ++events; });
    EXPECT_EQ(match.Apply(MatchDecision::Call(3, 2)), MatchRefusal::NoRound);
    match.NextRound();
    // NextRound sends events of its own, so the count starts again here and the later zero covers
    // the refused decisions alone.
    events = 0;
    ASSERT_EQ(match.Turn(), 3);
    const SeatView before = match.View(3);
    struct Case { MatchDecision decision; MatchRefusal refusal; };
    // The first case is a usable number from the wrong seat, 14 is one more than the tricks of a
    // round, and the last is a card seat 3 does hold, offered while calls are still open.
    const Case cases[] = {
        {MatchDecision::Call(0, 3), MatchRefusal::NotYourTurn},
        {MatchDecision::Call(3, 0), MatchRefusal::BadCall},
        {MatchDecision::Call(3, 14), MatchRefusal::BadCall},
        {MatchDecision::Card(3, Cards::Lowest(match.Hand(3))), MatchRefusal::NotPlaying},
    };
    for (const Case& c : cases) EXPECT_EQ(match.Apply(c.decision), c.refusal) << MatchRefusalText(c.refusal);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(match.View(3), before);
    EXPECT_EQ(match.DecisionCount(), 0);
    // Calls pass from seat 3 down to 0. The fourth ends the calling phase, so a further call gets
    // NotCalling.
    for (int seat = 3; seat >= 0; --seat) ASSERT_EQ(match.Apply(MatchDecision::Call(seat, 2)), MatchRefusal::None);
    const int leader = match.Turn();
    EXPECT_EQ(match.Apply(MatchDecision::Call(leader, 2)), MatchRefusal::NotCalling);
    const int notHeld = Cards::Lowest(Cards::kAll & ~match.Hand(leader));
    EXPECT_EQ(match.Apply(MatchDecision::Card(leader, notHeld)), MatchRefusal::NotInHand);
    EXPECT_EQ(match.Apply(MatchDecision::Card(leader, 52)), MatchRefusal::NotInHand);
    EXPECT_EQ(match.Apply(MatchDecision::Card((leader + 1) % 4, Cards::Lowest(match.Hand((leader + 1) % 4)))),
              MatchRefusal::NotYourTurn);
    // Leaving ends the match at once without a winner, which Winner reports as -1.
    match.Leave(0);
    EXPECT_TRUE(match.IsOver());
    EXPECT_EQ(match.Winner(), -1);
    EXPECT_EQ(match.Apply(MatchDecision::Card(leader, Cards::Lowest(match.Legal()))), MatchRefusal::MatchOver);
}

// Every in-hand card that is not legal is refused with the rule it breaks; over
// enough deals every reason shows up in both variants.
TEST(Match, NamesTheRuleAnIllegalCardBreaks) {
    for (MatchVariant variant : {MatchVariant::CallBreak, MatchVariant::CallBridge}) {
        std::map<MatchRefusal, int> seen;
        for (uint64_t seed = 1; seed <= 30; ++seed) {
            Match match(RulesOf(variant), seed);
            while (!match.IsOver()) {
                if (match.CurrentPhase() == Match::Phase::BeforeRound) {
                    match.NextRound();
                    continue;
                }
                if (match.CurrentPhase() == Match::Phase::Playing) {
                    const int seat = match.Turn();
                    const CardMask hand = match.Hand(seat);
                    const CardMask legal = match.Legal();
                    const SeatView view = match.View(seat);
                    const bool leading = view.TrickSize() == 0;
                    // Plays lie four to a trick, so trick 3 starts at index 12, and that card
                    // gives the led suit: card 30 is suit 30 / 13 = 2. The -1 of a leader matches
                    // no suit.
                    const int lead = leading ? -1 : view.plays[static_cast<size_t>(view.CurrentTrick() * 4)].card / 13;
                    // Walks the cards held but not legal: rest & (rest - 1) clears the lowest set
                    // bit, the card Lowest returns in that pass, as 1100 & 1011 = 1000.
                    for (CardMask rest = hand & ~legal; rest; rest &= rest - 1) {
                        const int card = Cards::Lowest(rest);
                        // Check gives the refusal without playing the card, so every illegal card
                        // is tried against the same hand and trick.
                        const MatchRefusal why = match.Check(MatchDecision::Card(seat, card));
                        ++seen[why];
                        const int suit = card / 13;
                        switch (why) {
                            case MatchRefusal::NoSpadeLead:
                                EXPECT_TRUE(leading && suit == 3 && (hand & ~Cards::SuitMask(3)));
                                break;
                            case MatchRefusal::FollowSuit:
                                // The test for leading comes first, so SuitMask is not called with
                                // a leader's -1.
                                EXPECT_TRUE(!leading && suit != lead && (hand & Cards::SuitMask(lead)));
                                break;
                            case MatchRefusal::MustTrump:
                                EXPECT_TRUE(!leading && suit != 3 && (legal & Cards::SuitMask(3)));
                                break;
                            case MatchRefusal::PlayHigher:
                                // A lower card of a suit that has higher legal cards.
                                EXPECT_TRUE((legal & Cards::SuitMask(suit)) && Cards::Lowest(legal & Cards::SuitMask(suit)) > card);
                                break;
                            // The cards tried are held and offered by the seat in turn during
                            // play, so None or a refusal outside the four rules is a failure.
                            default: ADD_FAILURE() << MatchRefusalText(why);
                        }
                    }
                }
                ASSERT_EQ(match.Apply(Simple(match)), MatchRefusal::None);
            }
        }
        // The switch says nothing about a reason that never comes up, so the tally, kept per
        // variant, makes sure each check above really ran.
        for (MatchRefusal r : {MatchRefusal::NoSpadeLead, MatchRefusal::FollowSuit, MatchRefusal::MustTrump,
                               MatchRefusal::PlayHigher})
            EXPECT_GT(seen[r], 0) << MatchVariantName(variant) << ": " << MatchRefusalText(r);
    }
}

TEST(Match, CardNamesAndOverTrickFractionsReadAsTheTableWroteThem) {
    for (int id = 0; id < 52; ++id) EXPECT_EQ(Cards::IdOfName(Cards::Name(id)), id);
    EXPECT_EQ(Cards::Name(Cards::Id({Suit::Heart, 10})), "H_10");
    EXPECT_EQ(Cards::Name(Cards::Id({Suit::Spade, 14})), "S_A");
    for (const char* bad : {"", "H", "H_", "X_2", "H_1", "H_11", "H-2", "S_AA"}) EXPECT_EQ(Cards::IdOfName(bad), -1) << bad;
    // The fraction is the float nearest the decimal "0.<digits>", as the text parser reads it.
    for (int over = 0; over < 10000; ++over) {
        // The digits are not padded: 5 gives 0.5, 12 gives 0.12, and 50 gives 0.50, the same value
        // as 5.
        const std::string numeral = "0." + std::to_string(over);
        float parsed = 0;
        ASSERT_TRUE(FloatText::Parse(numeral.data(), numeral.data() + numeral.size(), parsed));
        // EXPECT_EQ compares floats exactly, so a result off by the last bit fails.
        EXPECT_EQ(Rules::OverTrickFraction(over), parsed) << over;
    }
}
