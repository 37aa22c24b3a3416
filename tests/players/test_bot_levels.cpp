/*
 * Checks bot decisions on seeded tables: what a SeatView concludes from the plays, the deals
 * SampleDeal draws from such a view, and the cards and calls chosen from it. PlayedTable makes the
 * positions, SeatView::Of reduces one to what a seat may know, and the choosers get that view and
 * a seed. Several tests deal the unseen cards anew and demand an equal view and an equal choice.
 * Everything random comes from fixed seeds, so a failing position can be rebuilt from its seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Random.h"
#include "players/BotPlayers.h"
#include "players/SeatView.h"

namespace {

// A seeded table: a random deal (each hand holds a spade, as the flow deals),
// calls by the hand estimate, and `plays` cards played by Normal's rules.
TableState PlayedTable(uint64_t seed, bool isCallBreak, int plays) {
    Rng rng(seed);
    TableState table;
    table.isCallBreak = isCallBreak;
    table.roundCount = 2;
    table.firstLeader = static_cast<int>(seed % 4);
    for (;;) {
        int deck[52];
        for (int i = 0; i < 52; ++i) deck[i] = i;
        // A Fisher-Yates shuffle: position i swaps with one from 0 to i, itself included, hence
        // the exclusive bound i + 1.
        for (int i = 51; i > 0; --i) std::swap(deck[i], deck[rng.Range(0, i + 1)]);
        // The loop below only adds bits, so a rejected deal must be cleared first. The generator
        // is not reseeded, which is why a retry brings a different deal.
        table.hands = {};
        // Thirteen cards in a row go to each seat: deck places 0 to 12 to seat 0, 39 to 51 to seat
        // 3.
        for (int i = 0; i < 52; ++i) table.hands[static_cast<size_t>(i / 13)] |= Cards::Bit(deck[i]);
        bool spades = true;
        for (CardMask hand : table.hands) spades = spades && (hand & Cards::SuitMask(3));
        if (spades) break;
    }
    for (int s = 0; s < 4; ++s) table.calls[static_cast<size_t>(s)] = NormalCallOf(SeatView::Of(table, s));
    for (int k = 0; k < plays; ++k) {
        const SeatView probe = SeatView::Of(table, 0);
        // The seat to move lies as many places after the leader as there are cards in the open
        // trick; with an empty trick it is the leader itself. Leader and trick size are the same
        // from each seat, so the probe from seat 0 will do.
        const int seat = SeatView::SeatAt(probe.Leader(), probe.TrickSize());
        const int card = NormalCardOf(SeatView::Of(table, seat));
        // The card leaves the hand and joins the plays in the same pass, so the next view sees
        // both agree. The last field is the trick number: k = 5 gives 5 / 4 = 1, the second trick.
        table.hands[static_cast<size_t>(seat)] &= ~Cards::Bit(card);
        table.plays.push_back({static_cast<uint8_t>(card), static_cast<uint8_t>(seat), static_cast<uint8_t>(k / 4)});
    }
    return table;
}

int SeatToPlay(const TableState& table) {
    const SeatView probe = SeatView::Of(table, 0);
    return SeatView::SeatAt(probe.Leader(), probe.TrickSize());
}

TEST(SeatView, WhatPlayShowedNeverExcludesACardTheSeatHolds) {
    for (bool callBreak : {true, false}) {
        for (uint64_t seed = 1; seed <= 60; ++seed) {
            const TableState table = PlayedTable(seed, callBreak, static_cast<int>(seed % 50));
            for (int s = 0; s < 4; ++s) {
                const SeatView view = SeatView::Of(table, s);
                EXPECT_EQ(view.hand, table.hands[static_cast<size_t>(s)]);
                // A seat's own entry is empty, since its cards are known; SampleDeal's test skips
                // that seat for this reason.
                EXPECT_EQ(view.mayHold[static_cast<size_t>(s)], 0u);
                for (int o = 0; o < 4; ++o) {
                    if (o == s) continue;
                    // The true hand must lie inside mayHold: a bit left over here would be a card
                    // the view had wrongly ruled out. mayHold may be too wide, but never too
                    // narrow.
                    EXPECT_EQ(table.hands[static_cast<size_t>(o)] & ~view.mayHold[static_cast<size_t>(o)], 0u)
                        << "seed " << seed << " seat " << o;
                    EXPECT_EQ(view.CardsLeft(o), Cards::Count(table.hands[static_cast<size_t>(o)]));
                }
            }
        }
    }
}

TEST(SeatView, AVoidAndAMissedTrumpAreRemembered) {
    // Call Break: hearts led, seat 2 discards a club: it holds no heart and no spade.
    TableState table;
    table.firstLeader = 3;
    table.hands = {Cards::kAll, 0, 0, 0};
    const int h5 = Cards::Id({Suit::Heart, 5});
    const int c2 = Cards::Id({Suit::Club, 2});
    table.hands[0] = Cards::Bit(Cards::Id({Suit::Heart, 9}));
    // Each play is card, seat, trick: seat 3 leads the heart and seat 2 answers with a club. A
    // seat void in the led suit has to trump if it can, so this discard rules out spades as well
    // as hearts.
    table.plays = {{static_cast<uint8_t>(h5), 3, 0}, {static_cast<uint8_t>(c2), 2, 0}};
    const SeatView view = SeatView::Of(table, 0);
    EXPECT_EQ(view.mayHold[2] & (Cards::SuitMask(0) | Cards::SuitMask(3)), 0u);
    EXPECT_NE(view.mayHold[2] & Cards::SuitMask(1), 0u);
    // Seat 1 has not played yet, so nothing is ruled out for it and it may hold each unseen card.
    EXPECT_EQ(view.mayHold[1], view.Unseen());
}

// Views that differ only in how the unseen cards lie give the same view and, with
// the same seed, the same choice.
TEST(HardPlayer, ChoosesTheSameWhereverTheUnseenCardsLie) {
    // Counts the sampled deals that really differ from the table. Of 2 x 12 x 4 = 96, more than 50
    // must, or equal choices would prove little.
    int rearranged = 0;
    for (bool callBreak : {true, false}) {
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            const TableState table = PlayedTable(seed * 7, callBreak, static_cast<int>(seed * 3 % 45));
            const int seat = SeatToPlay(table);
            const SeatView view = SeatView::Of(table, seat);
            // The choice seed 99 is used again for each rearranged table, so a different card
            // could not be blamed on the random draw.
            const int chosen = ChooseCard(BotLevel::Hard, view, 99);
            Rng arrange(seed);
            for (int k = 0; k < 4; ++k) {
                TableState other = table;
                ASSERT_TRUE(SampleDeal(view, arrange, other.hands));
                rearranged += other.hands != table.hands;
                const SeatView otherView = SeatView::Of(other, seat);
                EXPECT_TRUE(otherView == view);
                EXPECT_EQ(ChooseCard(BotLevel::Hard, otherView, 99), chosen) << "seed " << seed;
            }
        }
    }
    EXPECT_GT(rearranged, 50);
}

TEST(HardPlayer, CallsTheSameWhereverTheOtherHandsLie) {
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        TableState table = PlayedTable(seed, true, 0);
        // Replaces the calls PlayedTable made: -1 marks a seat that has not called, so seat 1
        // chooses knowing the 4 of seat 2 and the 3 of seat 3.
        table.calls = {-1, -1, 4, 3};
        const SeatView view = SeatView::Of(table, 1);
        const int call = ChooseCall(BotLevel::Hard, view, 5);
        EXPECT_GE(call, 1);
        EXPECT_LE(call, 12);
        Rng arrange(seed);
        TableState other = table;
        ASSERT_TRUE(SampleDeal(view, arrange, other.hands));
        EXPECT_EQ(ChooseCall(BotLevel::Hard, SeatView::Of(other, 1), 5), call);
    }
}

// Hard's choices, calls and sampled deals over seeded views of both variants, as a
// digest: any change to what Hard decides (a faster search included) shows here.
TEST(HardPlayer, DecidesAsItAlwaysHas) {
    uint64_t digest = 1469598103934665603ull;
    const auto mix = [&digest](uint64_t value) {
        // Feeds the value in byte by byte, lowest first, with an xor and then a multiplication
        // that wraps in 64 bits. The result depends on order, so moving a mix call changes the
        // digest as surely as a changed decision.
        for (int i = 0; i < 8; ++i) digest = (digest ^ ((value >> (8 * i)) & 0xFF)) * 1099511628211ull;
    };
    for (bool callBreak : {true, false}) {
        for (uint64_t seed = 1; seed <= 30; ++seed) {
            // The remainder by 52 keeps the plays between 0 and 51, so at least one card is left
            // to choose; seed 30 gives 46 and 18.
            for (int plays : {static_cast<int>(seed * 5 % 52), static_cast<int>(seed * 11 % 52)}) {
                const TableState table = PlayedTable(seed * 31 + static_cast<uint64_t>(plays), callBreak, plays);
                const SeatView view = SeatView::Of(table, SeatToPlay(table));
                mix(static_cast<uint64_t>(ChooseCard(BotLevel::Hard, view, seed)));
                Rng rng(seed);
                std::array<CardMask, 4> hands{};
                ASSERT_TRUE(SampleDeal(view, rng, hands));
                for (CardMask hand : hands) mix(hand);
            }
            TableState fresh = PlayedTable(seed * 17, callBreak, 0);
            // Seat 2 alone has called, from 1 to 5 (seed 7 gives 3); the caller is seat 0 or 1,
            // both still at -1.
            fresh.calls = {-1, -1, static_cast<int>(seed % 5) + 1, -1};
            mix(static_cast<uint64_t>(ChooseCall(BotLevel::Hard, SeatView::Of(fresh, static_cast<int>(seed % 2)), seed)));
        }
    }
    // The tables come from Rng and Normal's rules, so a change to those also moves this number,
    // even if Hard itself is untouched.
    EXPECT_EQ(digest, 2579194433308627204ull);
}

TEST(SampleDeal, GivesEverySeatItsCountFromTheCardsItMayHold) {
    for (uint64_t seed = 1; seed <= 80; ++seed) {
        const TableState table = PlayedTable(seed, seed % 2 == 0, static_cast<int>(seed % 48));
        const SeatView view = SeatView::Of(table, static_cast<int>(seed % 4));
        Rng rng(seed);
        std::array<CardMask, 4> hands{};
        ASSERT_TRUE(SampleDeal(view, rng, hands));
        CardMask all = 0;
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(Cards::Count(hands[static_cast<size_t>(s)]), view.CardsLeft(s));
            if (s != view.seat) {
                EXPECT_EQ(hands[static_cast<size_t>(s)] & ~view.mayHold[static_cast<size_t>(s)], 0u);
            }
            // Tested before the hand is added, so a card dealt twice is caught; the union after
            // the loop catches a card that was lost.
            EXPECT_EQ(all & hands[static_cast<size_t>(s)], 0u);
            all |= hands[static_cast<size_t>(s)];
        }
        EXPECT_EQ(all, view.hand | view.Unseen());
    }
}

// The mask rule agrees with the rule the seats use, and every level plays a legal card.
TEST(BotLevels, EveryLevelPlaysOnlyLegalCards) {
    for (bool callBreak : {true, false}) {
        for (uint64_t seed = 1; seed <= 40; ++seed) {
            const TableState table = PlayedTable(seed * 13, callBreak, static_cast<int>(seed % 52));
            const int seat = SeatToPlay(table);
            const SeatView view = SeatView::Of(table, seat);
            const std::vector<Card> hand = Cards::ListOf(view.hand);
            std::vector<Card> trick;
            // Takes just the open trick, four plays to a trick: in trick 2 its cards start at
            // plays[8].
            for (int i = 0; i < view.TrickSize(); ++i)
                trick.push_back(Cards::FromId(view.plays[static_cast<size_t>(view.CurrentTrick() * 4 + i)].card));
            CardMask expected = 0;
            // LegalPlays returns positions in the hand, not card ids, so each one is looked up in
            // the list before it becomes a bit.
            for (int position : Rules::LegalPlays(hand, trick, callBreak, Suit::Spade, view.fullHandSize))
                expected |= Cards::Bit(Cards::Id(hand[static_cast<size_t>(position)]));
            ASSERT_EQ(view.Legal(), expected) << "seed " << seed;
            for (BotLevel level : {BotLevel::Easy, BotLevel::Normal, BotLevel::Hard}) {
                const int card = ChooseCard(level, view, seed);
                // Asserted first, because a negative id must not reach Cards::Bit on the next
                // line.
                ASSERT_GE(card, 0);
                EXPECT_NE(expected & Cards::Bit(card), 0u) << BotLevelName(level) << " seed " << seed;
            }
        }
    }
}

TEST(BotLevels, NamesReadBack) {
    for (BotLevel level : {BotLevel::Easy, BotLevel::Normal, BotLevel::Hard})
        EXPECT_EQ(ParseBotLevel(BotLevelName(level)), level);
    EXPECT_EQ(BotLevelName(BotLevel::Hard), "hard");
    // An unknown name gives an empty result and does not fall back to some level.
    EXPECT_FALSE(ParseBotLevel("expert").has_value());
}

}  // namespace
