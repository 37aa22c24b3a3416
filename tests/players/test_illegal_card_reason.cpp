#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/Rules.h"
#include "players/Player.h"

// The line a touched card that may not be played gets, for the rule it breaks,
// in each variant; the legal cards come from the rules the table plays.
namespace {
struct ReasonCase {
    const char* name;
    bool isCallBreak;
    std::vector<Card> hand;   // grouped by suit: hearts, clubs, diamonds, spades
    std::vector<Card> trick;  // play order; empty: the seat leads
    Card touched;
    const char* reason;
};

constexpr Suit H = Suit::Heart, C = Suit::Club, D = Suit::Diamond, S = Suit::Spade;

std::string ReasonFor(const ReasonCase& c) {
    std::vector<std::unique_ptr<CallBreakCard>> cards;
    for (const Card& card : c.hand) cards.push_back(std::make_unique<CallBreakCard>(card.suit, card.value));
    // The opening lead: the hand is full; any later lead has played a card already.
    const int fullHand = c.trick.empty() && c.hand.size() >= 3 ? static_cast<int>(c.hand.size()) : 13;
    const std::vector<int> positions = Rules::LegalPlays(c.hand, c.trick, c.isCallBreak, S, fullHand);
    std::vector<const CallBreakCard*> legal;
    const CallBreakCard* touched = nullptr;
    for (size_t i = 0; i < cards.size(); ++i) {
        if (std::find(positions.begin(), positions.end(), static_cast<int>(i)) != positions.end())
            legal.push_back(cards[i].get());
        if (c.hand[i] == c.touched) touched = cards[i].get();
    }
    EXPECT_NE(touched, nullptr) << c.name;
    if (!touched) return "";
    EXPECT_EQ(std::find(legal.begin(), legal.end(), touched), legal.end()) << c.name << ": the touched card is legal";
    return Player::IllegalCardReason(*touched, legal, c.trick.empty() ? Suit::None : c.trick[0].suit);
}
}  // namespace

TEST(IllegalCardReason, EachBrokenRuleGetsItsOwnLineInEachVariant) {
    const std::vector<ReasonCase> cases = {
        // The round's opening lead: no spade while the hand holds another suit.
        {"opening lead, Call Break", true, {{H, 4}, {C, 9}, {S, 14}}, {}, {S, 14}, "Spades cannot open the round"},
        {"opening lead, Call Bridge", false, {{H, 4}, {C, 9}, {S, 14}}, {}, {S, 14}, "Spades cannot open the round"},
        // Following: the led suit first.
        {"follow, Call Break", true, {{H, 3}, {C, 9}, {S, 2}}, {{H, 10}}, {C, 9}, "Follow hearts"},
        {"follow, Call Bridge", false, {{H, 3}, {C, 9}, {S, 2}}, {{H, 10}}, {S, 2}, "Follow hearts"},
        {"follow spades, Call Break", true, {{H, 3}, {S, 9}}, {{S, 5}}, {H, 3}, "Follow spades"},
        {"follow diamonds, Call Bridge", false, {{C, 3}, {D, 9}}, {{D, 5}}, {C, 3}, "Follow diamonds"},
        {"follow clubs, Call Break", true, {{H, 3}, {C, 9}}, {{C, 5}}, {H, 3}, "Follow clubs"},
        // Call Break beats an untrumped lead when it can.
        {"beat the lead, Call Break", true, {{H, 3}, {H, 12}}, {{H, 10}, {C, 2}}, {H, 3}, "Play higher"},
        // A spade lead is over-trumped when possible, in both variants.
        {"over-trump a spade lead, Call Break", true, {{S, 3}, {S, 9}}, {{S, 5}}, {S, 3}, "Play a higher spade"},
        {"over-trump a spade lead, Call Bridge", false, {{S, 3}, {S, 9}}, {{S, 5}}, {S, 3}, "Play a higher spade"},
        // Void in the led suit: trump.
        {"trump when void, Call Break", true, {{C, 8}, {S, 3}}, {{H, 10}}, {C, 8}, "You must trump"},
        {"trump when void, Call Bridge", false, {{C, 8}, {S, 3}}, {{H, 10}}, {C, 8}, "You must trump"},
        {"trump a trumped trick, Call Bridge", false, {{C, 8}, {S, 3}}, {{H, 10}, {S, 5}}, {C, 8}, "You must trump"},
        // Void in a trumped trick: over-trump when possible.
        {"over-trump a trumped trick, Call Break", true, {{S, 3}, {S, 9}}, {{H, 5}, {S, 5}}, {S, 3}, "Play a higher spade"},
        {"over-trump a trumped trick, Call Bridge", false, {{S, 3}, {S, 9}}, {{H, 5}, {S, 5}}, {S, 3},
         "Play a higher spade"},
    };
    for (const ReasonCase& c : cases) EXPECT_EQ(ReasonFor(c), c.reason) << c.name;
}
