// A match that follows a referee elsewhere (an online table's copy): dealt the known
// hand and stand-ins for the others, given the others' cards as they are shown, from
// any seat's point of view, it ends every round with the referee's scores.
#include <gtest/gtest.h>

#include "game/Match.h"

namespace {
struct Follower {
    int you;  // the referee's seat this copy shows as its seat 0
    int Local(int seat) const { return (seat - you + 4) % 4; }
};

// Stand-ins: the cards the known hand lacks, 13 a seat, in card order.
std::array<CardMask, 4> StandIns(CardMask known) {
    std::array<CardMask, 4> hands{known, 0, 0, 0};
    int seat = 1, count = 0;
    for (int id = 0; id < 52; ++id) {
        if (known & Cards::Bit(id)) continue;
        hands[static_cast<size_t>(seat)] |= Cards::Bit(id);
        if (++count == 13) ++seat, count = 0;
    }
    return hands;
}

class MatchFollowerTest : public ::testing::TestWithParam<std::tuple<MatchVariant, int>> {};

TEST_P(MatchFollowerTest, EveryRoundEndsWithTheRefereesScores) {
    const auto [variant, you] = GetParam();
    MatchRules rules;
    rules.variant = variant;
    Match referee(rules, 20261225);
    const Follower f{you};
    MatchRules copyRules = rules;
    copyRules.firstCaller = f.Local(3);
    copyRules.handsUnknown = {false, true, true, true};
    copyRules.drawsPause = {false, false, false, false};
    Match copy(copyRules, 1);
    std::vector<MatchEvent> scored;
    copy.SetListener([&](const MatchEvent& e) {
        if (e.kind == MatchEvent::Kind::RoundScored) scored.push_back(e);
    });
    int rounds = 0;
    while (!referee.IsOver() && rounds < 40) {
        ASSERT_TRUE(referee.NextRound());
        ASSERT_TRUE(copy.DealHands(StandIns(referee.Hand(you)), f.Local(referee.Dealer())));
        ++rounds;
        while (referee.CurrentPhase() == Match::Phase::Calling || referee.CurrentPhase() == Match::Phase::Playing) {
            const int turn = referee.Turn();
            ASSERT_EQ(copy.Turn(), f.Local(turn)) << "the copy waits for another seat";
            if (referee.CurrentPhase() == Match::Phase::Calling) {
                const int call = 1 + (turn + rounds) % 4;
                ASSERT_EQ(referee.Apply(MatchDecision::Call(turn, call)), MatchRefusal::None);
                ASSERT_EQ(copy.Apply(MatchDecision::Call(f.Local(turn), call)), MatchRefusal::None);
                continue;
            }
            const int card = Cards::Lowest(referee.Legal());
            ASSERT_EQ(referee.Apply(MatchDecision::Card(turn, card)), MatchRefusal::None);
            ASSERT_EQ(copy.Apply(MatchDecision::Card(f.Local(turn), card)), MatchRefusal::None) << Cards::Name(card);
        }
        ASSERT_EQ(scored.size(), static_cast<size_t>(rounds));
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(scored.back().tricks[static_cast<size_t>(f.Local(s))], referee.TricksTaken()[static_cast<size_t>(s)]);
            EXPECT_FLOAT_EQ(copy.Totals()[static_cast<size_t>(f.Local(s))], referee.Totals()[static_cast<size_t>(s)]);
        }
    }
    EXPECT_TRUE(copy.IsOver());
    EXPECT_EQ(copy.Winner(), f.Local(referee.Winner()));
}

INSTANTIATE_TEST_SUITE_P(SeatsAndVariants, MatchFollowerTest,
                         ::testing::Combine(::testing::Values(MatchVariant::CallBreak, MatchVariant::CallBridge),
                                            ::testing::Values(0, 1, 2, 3)));

TEST(MatchFollower, AnUnknownSeatCannotPlayACardTheKnownHandHoldsOrOneAlreadyPlayed) {
    MatchRules rules;
    rules.handsUnknown = {false, true, true, true};
    rules.drawsPause = {false, false, false, false};
    rules.variant = MatchVariant::CallBridge;  // no calls in the first round: play at once
    Match copy(rules, 1);
    const std::array<CardMask, 4> hands = StandIns(Cards::SuitMask(0));  // seat 0: every heart
    ASSERT_TRUE(copy.DealHands(hands, 0));  // dealer 0: seat 3 leads
    ASSERT_EQ(copy.Turn(), 3);
    EXPECT_EQ(copy.Apply(MatchDecision::Card(3, Cards::Id({Suit::Heart, 5}))), MatchRefusal::NotInHand);
    // A card another unknown seat holds is swapped in; the hands keep 13 cards each.
    const int club = Cards::Id({Suit::Club, 14});  // stood in at seat 1
    ASSERT_FALSE(copy.Hand(3) & Cards::Bit(club));
    EXPECT_EQ(copy.Apply(MatchDecision::Card(3, club)), MatchRefusal::None);
    EXPECT_EQ(Cards::Count(copy.Hand(3)), 12);
    EXPECT_EQ(Cards::Count(copy.Hand(1)) + Cards::Count(copy.Hand(2)), 26);
    EXPECT_EQ(copy.Apply(MatchDecision::Card(2, club)), MatchRefusal::NotInHand) << "played already";
}
}  // namespace
