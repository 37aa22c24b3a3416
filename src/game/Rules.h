#pragma once
#include <array>
#include <span>
#include <string>
#include <vector>

#include "game/CallBreakCard.h"
#include "game/Suit.h"

// A card as a plain value: its suit and rank (2..14, ace high).
struct Card {
    Suit suit = Suit::None;
    int value = 0;
    friend bool operator==(const Card&, const Card&) = default;
};

// The table's rules as plain functions of hands, tricks and the variant. The
// components (GameLogic, PlayerAndAI) delegate to them; the computer players and
// the headless runner use them directly.
namespace Rules {

inline Card ValueOf(const CallBreakCard* card) { return {card->GetSuit(), card->GetValue()}; }
std::vector<Card> ValuesOf(const std::vector<CallBreakCard*>& cards);

// Positions of the cards of `suit` (None: any suit) with a value above minVal,
// scanning a suit-grouped hand and stopping at the end of the suit's run.
std::vector<int> SuitPositions(std::span<const Card> hand, Suit suit, int minVal);

// Which fallback of the legal-play rule applied, for the seat's log.
enum class LegalNote {
    None,
    CannotTopTrump,       // Call Break: the lead was trumped and the seat can neither follow nor over-trump
    NoTrumpPickAny,       // Call Bridge: trumps led, the hand holds none
    PickGreaterTrump,     // Call Bridge: trumps led, the hand can over-trump
    PickAnyTrump,         // Call Bridge: trumps led, the hand cannot over-trump
};
const char* LegalNoteText(LegalNote note);

// Hand positions (in hand order) that may be played on `trick` (play order, empty
// when leading). A lead with a full hand (fullHandSize cards) opens the round: no
// trump unless the hand holds nothing else.
std::vector<int> LegalPlays(std::span<const Card> hand, std::span<const Card> trick, bool isCallBreak, Suit trump,
                            int fullHandSize, LegalNote* note = nullptr);

// The rules as the players read them (the rules panel), one text per variant,
// paragraph by paragraph; kept beside LegalPlays, which they describe.
std::vector<std::string> RulesText(bool isCallBreak);

// Position in the trick (play order, non-empty) of the winning card.
int TrickWinner(std::span<const Card> trick, Suit trump);

// The four seats in play order; winner -1 means the round's first trick.
std::array<int, 4> PlayOrder(int dealer, int winner);

// The over-trick fraction "0.<digits of over>" (0 -> 0, 10 -> 0.1, 12 -> 0.12).
float OverTrickFraction(int over);

struct RoundScore {
    enum class Kind { Tricks, Missed, CallBreakMade, CallBridgeMade };
    Kind kind = Kind::Tricks;
    float score = 0;
    float fraction = 0;  // Call Break made: the over-trick part
};
// The round score of one seat (roundCount 1-based; Call Bridge's first round has no calls).
RoundScore ScoreRound(int tricks, int call, bool isCallBreak, int roundCount);

// Estimated number of tricks a 13-card hand takes: 1..12.
int CallEstimate(std::span<const Card> hand);

}  // namespace Rules
