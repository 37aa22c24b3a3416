/*
 * Referees one match of a four-seat trick game: it deals, takes calls and cards, decides the
 * tricks and keeps the totals. A round opens through NextRound, which shuffles, or DealHands,
 * which is given the hands; both meet in OpenRound, which leads to the calls or straight to the
 * first trick. Apply then checks each decision through Refuse, the fourth card of a trick runs
 * FinishTrick, and the thirteenth trick runs ScoreRound. The phase decides what is accepted next,
 * and the steps are reported to one listener as events. Shuffles, trump draws and pauses all stem
 * from one seeded generator, so the order of draws matters.
 */
#include "game/Match.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHandSize = 13;
constexpr int kTrump = 3;  // spades
// The index in this string is the suit number, id / 13, so S must stay at 3 to agree with kTrump.
constexpr const char* kSuitLetters = "HCDS";
constexpr std::array<const char*, 13> kRankNames{"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};

// One decimal place, computed in double precision, halves to the even neighbour.
float RoundToTenth(float value) {
    return static_cast<float>(std::nearbyint(static_cast<double>(value) * 10.0) / 10.0);
}

// The first deck of a match: clubs, diamonds, hearts, spades, each 2..A (the order
// the table has always laid out its faces).
std::array<uint8_t, 52> FreshDeck() {
    std::array<uint8_t, 52> deck{};
    size_t at = 0;
    // These are suit numbers, so deck[0] is id 13 (C_2) and deck[51] is id 51 (S_A). The shuffle
    // permutes this order, so changing it changes the deal a seed gives.
    for (int suit : {1, 2, 0, 3})
        for (int rank = 0; rank < 13; ++rank) deck[at++] = static_cast<uint8_t>(suit * 13 + rank);
    return deck;
}

}  // namespace

namespace Cards {

// An id is suit * 13 + rank index: 47 gives suit 3 and rank index 8, hence "S_10". An id outside
// 0..51 gives an empty string.
std::string Name(int id) {
    if (id < 0 || id >= 52) return {};
    std::string name(1, kSuitLetters[id / 13]);
    name += '_';
    name += kRankNames[static_cast<size_t>(id % 13)];
    return name;
}

// Inverse of Name: "S_10" gives 3 * 13 + 8 = 47. The match is exact and case-sensitive, and
// anything else gives -1.
int IdOfName(std::string_view name) {
    if (name.size() < 3 || name[1] != '_') return -1;
    // The length of 4 keeps the string's terminator out of the search, so a name starting with a
    // null character finds no suit.
    const char* letter = std::char_traits<char>::find(kSuitLetters, 4, name[0]);
    if (!letter) return -1;
    const std::string_view rank = name.substr(2);
    for (size_t r = 0; r < kRankNames.size(); ++r)
        if (rank == kRankNames[r]) return static_cast<int>(letter - kSuitLetters) * 13 + static_cast<int>(r);
    return -1;
}

}  // namespace Cards

const char* MatchVariantName(MatchVariant variant) {
    return variant == MatchVariant::CallBridge ? "callbridge" : "callbreak";
}

std::optional<MatchVariant> ParseMatchVariant(std::string_view name) {
    if (name == "callbreak") return MatchVariant::CallBreak;
    if (name == "callbridge") return MatchVariant::CallBridge;
    return std::nullopt;
}

const char* MatchRefusalText(MatchRefusal refusal) {
    switch (refusal) {
        case MatchRefusal::None: return "taken";
        case MatchRefusal::MatchOver: return "the match is over";
        case MatchRefusal::NoRound: return "no round is being played";
        case MatchRefusal::NotYourTurn: return "not your turn";
        case MatchRefusal::NotCalling: return "the calls are made";
        case MatchRefusal::NotPlaying: return "the calls are not yet made";
        case MatchRefusal::BadCall: return "a call is 1 to 13 tricks";
        case MatchRefusal::NotInHand: return "not in hand";
        case MatchRefusal::FollowSuit: return "follow the suit led";
        case MatchRefusal::MustTrump: return "you must trump";
        case MatchRefusal::PlayHigher: return "play higher";
        case MatchRefusal::NoSpadeLead: return "no spade lead";
    }
    return "refused";
}

Match::Match(const MatchRules& rules, uint64_t seed) : rules_(rules), seed_(seed), rng_(seed), atDeal_(seed) {
    deck_ = FreshDeck();
}

void Match::Emit(const MatchEvent& event) {
    if (listener_) listener_(event);
}

// Reads from the generator state OpenRound stored, not from rng_, so pauses drawn during the round
// do not change the answer. Before the first deal it rests on the match seed.
uint64_t Match::DealSeed(uint64_t salt) const { return atDeal_.Peek(salt); }

// Gives -1 when nobody may act, which includes the moment the fourth card's event is raised,
// before the trick is decided.
int Match::Turn() const {
    if (phase_ == Phase::Calling) return callTurn_;
    if (phase_ == Phase::Playing && trickSize_ < 4) return order_[static_cast<size_t>(trickSize_)];
    return -1;
}

bool Match::BeginRound() {
    if (phase_ != Phase::BeforeRound) return false;
    // Round 0 means nothing has been dealt, so Started is raised once. SkipRounds raises it itself
    // and leaves the round above 0, which keeps it from being raised again here.
    if (round_ == 0) {
        MatchEvent started;
        started.kind = MatchEvent::Kind::Started;
        Emit(started);
    }
    ++round_;
    return true;
}

// The caller must have set the deck, the hands and the dealer first. Listeners get Dealt while the
// phase is still BeforeRound; calls or play open only afterwards.
void Match::OpenRound(MatchEvent& dealt) {
    dealt.kind = MatchEvent::Kind::Dealt;
    dealt.round = round_;
    dealt.dealer = dealer_;
    dealt.deck = deck_;
    dealt.hands = hands_;
    // Taken after the deal's own draws and before any pause is drawn.
    atDeal_ = rng_;
    // -1 means no call was made; in a round without calls it stays so up to the scoring.
    calls_ = {-1, -1, -1, -1};
    tricksTaken_ = {};
    tricksPlayed_ = 0;
    playCount_ = 0;
    played_ = 0;
    shownAbsent_ = {};
    Emit(dealt);
    if (!rules_.isCallBreak() && round_ == 1)
        StartTrick(-1);
    else
        BeginCalls();
}

bool Match::NextRound() {
    if (!BeginRound()) return false;
    Deal();
    return true;
}

void Match::Deal() {
    // Two shuffles, each a generator of its own seeded from the match's.
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass costs rng_ a single draw, however many the shuffle itself makes.
        Rng shuffle(rng_.Next());
        for (int i = 0; i < deckSize_; ++i) std::swap(deck_[static_cast<size_t>(shuffle.Range(0, i + 1))], deck_[static_cast<size_t>(i)]);
    }
    // Each seat first gets a trump drawn from those in the deck, then the deck in
    // order, 13 cards a seat.
    std::array<int, 13> trumpAt{};
    int trumps = 0;
    for (int p = 0; p < deckSize_; ++p)
        if (deck_[static_cast<size_t>(p)] / 13 == kTrump) trumpAt[static_cast<size_t>(trumps++)] = p;
    MatchEvent dealt;
    hands_ = {};
    std::array<int, 4> counts{};
    uint64_t given = 0;  // deck positions handed out
    for (int seat = 0; seat < 4 && trumps > 0; ++seat) {
        const int pick = rng_.Range(0, trumps);
        const int position = trumpAt[static_cast<size_t>(pick)];
        // Closes the gap left by the drawn trump, so the next seat draws from the rest without
        // repeats: with positions 5, 9, 20 and pick 1, the list becomes 5, 20.
        std::copy(trumpAt.begin() + pick + 1, trumpAt.begin() + trumps, trumpAt.begin() + pick);
        --trumps;
        dealt.trumpPositions[static_cast<size_t>(seat)] = static_cast<int8_t>(position);
        hands_[static_cast<size_t>(seat)] |= Cards::Bit(deck_[static_cast<size_t>(position)]);
        counts[static_cast<size_t>(seat)] = 1;
        given |= uint64_t{1} << position;
    }
    size_t seat = 0;
    for (int p = 0; p < deckSize_ && seat < 4; ++p) {
        // The mask is by deck position, not card id; these positions already went out as the
        // seats' first trumps.
        if (given & (uint64_t{1} << p)) continue;
        hands_[seat] |= Cards::Bit(deck_[static_cast<size_t>(p)]);
        // The count starts at 1 for a seat that drew a trump, so it takes 12 more here and then
        // the next seat follows.
        if (++counts[seat] >= kHandSize) ++seat;
    }
    OpenRound(dealt);
}

void Match::BeginCalls() {
    phase_ = Phase::Calling;
    callTurn_ = rules_.firstCaller;
    callsMade_ = 0;
}

// Only possible before the first round. After skipping 2 rounds the next one opened is round 3,
// scored on top of the given totals.
bool Match::SkipRounds(int roundsDone, const std::array<float, 4>& totals) {
    if (phase_ != Phase::BeforeRound || round_ != 0 || roundsDone < 1) return false;
    MatchEvent started;
    started.kind = MatchEvent::Kind::Started;
    Emit(started);
    round_ = roundsDone;
    totals_ = totals;
    return true;
}

bool Match::DealHands(const std::array<CardMask, 4>& hands, int dealer) {
    if (!BeginRound()) return false;
    dealer_ = dealer;
    // Lays the hands into the deck seat by seat, lowest id first, so that Dealt carries a deck
    // here too. Clearing the lowest set bit steps through a hand: 1010 becomes 1000.
    size_t p = 0;
    for (size_t seat = 0; seat < 4; ++seat)
        for (CardMask hand = hands[seat]; hand && p < 52; hand &= hand - 1) deck_[p++] = static_cast<uint8_t>(Cards::Lowest(hand));
    hands_ = hands;
    MatchEvent dealt;
    OpenRound(dealt);
    return true;
}

// Makes sure a seat whose hand is unknown holds the card it is about to play. If another unknown
// hand holds it, the two swap, so hand sizes stay the same: the seat's lowest card 4 goes over and
// card 40 comes back. A known hand is never altered in exchange.
bool Match::Reveal(int seat, int card) {
    const auto s = static_cast<size_t>(seat);
    if (hands_[s] & Cards::Bit(card)) return true;
    for (size_t other = 0; other < 4; ++other) {
        if (other == s || !rules_.handsUnknown[other] || !(hands_[other] & Cards::Bit(card)) || !hands_[s]) continue;
        const int standIn = Cards::Lowest(hands_[s]);
        hands_[s] = (hands_[s] & ~Cards::Bit(standIn)) | Cards::Bit(card);
        hands_[other] = (hands_[other] & ~Cards::Bit(card)) | Cards::Bit(standIn);
        return true;
    }
    return false;
}

void Match::StartTrick(int leader) {
    phase_ = Phase::Playing;
    order_ = ::Rules::PlayOrder(dealer_, leader);
    // Old cards stay in trick_, so the size alone says which count. It must be reset before
    // UpdateLegal, which reads both the seat to play and the cards on the table from it.
    trickSize_ = 0;
    UpdateLegal();
}

CardMask Match::LegalOf(CardMask hand) const {
    const bool opening = tricksPlayed_ == 0 && trickSize_ == 0;
    return LegalMask(hand, std::span<const int>(trick_.data(), static_cast<size_t>(trickSize_)), rules_.isCallBreak(),
                     kTrump, opening && Cards::Count(hand) == kHandSize);
}

// Caches the legal cards of the seat to play, so it must run after every change to the hands or
// the trick. With four cards down there is no next seat in order_, hence 0.
void Match::UpdateLegal() {
    turnLegal_ = trickSize_ < 4 ? LegalOf(hands_[static_cast<size_t>(order_[static_cast<size_t>(trickSize_)])]) : 0;
}

CardMask Match::Legal() const { return phase_ == Phase::Playing && trickSize_ < 4 ? turnLegal_ : 0; }

MatchRefusal Match::Check(const MatchDecision& d) const { return Refuse(d, nullptr); }

// legalOut: receives the legal cards of a card decision that reached the rule.
MatchRefusal Match::Refuse(const MatchDecision& d, CardMask* legalOut) const {
    if (phase_ == Phase::Over) return MatchRefusal::MatchOver;
    if (phase_ == Phase::BeforeRound) return MatchRefusal::NoRound;
    if (d.seat != Turn()) return MatchRefusal::NotYourTurn;
    if (d.kind == MatchDecision::Kind::Call) {
        if (phase_ != Phase::Calling) return MatchRefusal::NotCalling;
        return d.value >= 1 && d.value <= kHandSize ? MatchRefusal::None : MatchRefusal::BadCall;
    }
    if (phase_ != Phase::Playing) return MatchRefusal::NotPlaying;
    if (rules_.handsUnknown[static_cast<size_t>(d.seat)]) {
        // Decided and checked elsewhere: only a card no known hand holds and not yet played.
        if (d.value < 0 || d.value >= 52 || (played_ & Cards::Bit(d.value))) return MatchRefusal::NotInHand;
        for (size_t other = 0; other < 4; ++other)
            if (!rules_.handsUnknown[other] && (hands_[other] & Cards::Bit(d.value))) return MatchRefusal::NotInHand;
        if (legalOut) *legalOut = Cards::Bit(d.value);
        return MatchRefusal::None;
    }
    // The range is tested first, so only real card ids reach the bit test and the suit division
    // below.
    if (d.value < 0 || d.value >= 52 || !(hands_[static_cast<size_t>(d.seat)] & Cards::Bit(d.value)))
        return MatchRefusal::NotInHand;
    const CardMask legal = Legal();
    if (legalOut) *legalOut = legal;
    if (legal & Cards::Bit(d.value)) return MatchRefusal::None;
    // The card is in hand but not legal; the reason is worked out from what would have been legal.
    // If hearts are led and only id 11 is legal, offering id 3 matches the lead and no trump is
    // legal, so the answer is PlayHigher.
    const int suit = d.value / 13;
    if (trickSize_ == 0) return MatchRefusal::NoSpadeLead;
    const int lead = trick_[0] / 13;
    if (suit != lead && (legal & Cards::SuitMask(lead))) return MatchRefusal::FollowSuit;
    if (suit != kTrump && (legal & Cards::SuitMask(kTrump))) return MatchRefusal::MustTrump;
    return MatchRefusal::PlayHigher;
}

MatchRefusal Match::Apply(const MatchDecision& d) {
    // Keeps the legal cards as they stood before the play, for the CardPlayed event; UpdateLegal
    // replaces the cached set with the next seat's before that event goes out.
    const MatchRefusal refusal = Refuse(d, &legal_);
    if (refusal != MatchRefusal::None) return refusal;
    ++decisions_;
    const auto seat = static_cast<size_t>(d.seat);
    if (d.kind == MatchDecision::Kind::Call) {
        calls_[seat] = d.value;
        MatchEvent called;
        called.kind = MatchEvent::Kind::Called;
        called.round = round_;
        called.seat = d.seat;
        called.value = d.value;
        // Calls pass to the next lower seat, wrapping round: 2, 1, 0, 3.
        callTurn_ = (callTurn_ + 3) % 4;
        // Play opens before the fourth call is reported, so a listener already finds the first
        // leader's turn and legal cards.
        if (++callsMade_ == 4) StartTrick(-1);
        Emit(called);
        return refusal;
    }
    if (rules_.handsUnknown[seat] && !Reveal(d.seat, d.value)) return MatchRefusal::NotInHand;
    MatchEvent card;
    card.kind = MatchEvent::Kind::CardPlayed;
    card.round = round_;
    card.trick = tricksPlayed_ + 1;
    card.seat = d.seat;
    card.position = trickSize_;
    card.value = d.value;
    card.legal = legal_;
    // The length is fixed here, so the span leaves out the card being played even after it joins
    // the trick. What the play shows the seat lacks must be judged against the earlier cards only.
    const std::span<const int> before(trick_.data(), static_cast<size_t>(trickSize_));
    shownAbsent_[seat] |= ShownAbsent(before, d.value, rules_.isCallBreak(), kTrump, playCount_ == 0);
    // This draw moves rng_ on and so affects later shuffles; repeating a match needs the same
    // seats to draw pauses.
    if (rules_.drawsPause[seat]) card.pause = rng_.Value();
    hands_[seat] &= ~Cards::Bit(d.value);
    played_ |= Cards::Bit(d.value);
    plays_[static_cast<size_t>(playCount_++)] = {static_cast<uint8_t>(d.value), static_cast<uint8_t>(d.seat),
                                                 static_cast<uint8_t>(tricksPlayed_)};
    trick_[static_cast<size_t>(trickSize_++)] = d.value;
    UpdateLegal();
    Emit(card);
    if (trickSize_ == 4) FinishTrick();
    return refusal;
}

void Match::FinishTrick() {
    std::array<Card, 4> cards;
    for (size_t p = 0; p < 4; ++p) cards[p] = Cards::FromId(trick_[p]);
    const int w = ::Rules::TrickWinner(cards, static_cast<Suit>(kTrump));
    // The rule gives a position in the trick, not a seat: with order 2, 1, 0, 3 and position 1,
    // seat 1 wins.
    const int winner = order_[static_cast<size_t>(w)];
    ++tricksTaken_[static_cast<size_t>(winner)];
    ++tricksPlayed_;
    MatchEvent won;
    won.kind = MatchEvent::Kind::TrickWon;
    won.round = round_;
    won.trick = tricksPlayed_;
    won.seat = winner;
    for (size_t p = 0; p < 4; ++p) won.cards[p] = static_cast<uint8_t>(trick_[p]);
    trickSize_ = 0;
    if (tricksPlayed_ < kHandSize) {
        // The winner's lead is set up before the event, so a listener can ask for the next card at
        // once. The event holds its own copy of the finished trick.
        StartTrick(winner);
        Emit(won);
        return;
    }
    phase_ = Phase::BeforeRound;
    Emit(won);
    ScoreRound();
}

void Match::ScoreRound() {
    MatchEvent scored;
    scored.kind = MatchEvent::Kind::RoundScored;
    scored.round = round_;
    bool reachedTarget = false;
    for (size_t s = 0; s < 4; ++s) {
        const ::Rules::RoundScore score =
            ::Rules::ScoreRound(tricksTaken_[s], calls_[s], rules_.isCallBreak(), round_);
        // Rounding after every addition keeps binary fractions from drifting over the rounds, as
        // the totals are compared with the target and with each other.
        totals_[s] = RoundToTenth(totals_[s] + score.score);
        scored.scores[s] = score.score;
        scored.totals[s] = totals_[s];
        scored.tricks[s] = static_cast<int8_t>(tricksTaken_[s]);
        scored.calls[s] = static_cast<int8_t>(calls_[s]);
        if (totals_[s] >= rules_.callBridgeTarget) reachedTarget = true;
    }
    // The next round's deck is this round's cards as the tricks gathered them.
    for (size_t p = 0; p < 52; ++p) deck_[p] = plays_[p].card;
    dealer_ = dealer_ == 0 ? 3 : dealer_ - 1;
    const bool over = rules_.isCallBreak() ? round_ >= rules_.callBreakRounds : reachedTarget;
    if (over) {
        phase_ = Phase::Over;
        // The first of equal totals is taken, so a tie goes to the lowest seat: 12, 15, 15, 9
        // makes seat 1 the winner.
        winner_ = static_cast<int>(std::max_element(totals_.begin(), totals_.end()) - totals_.begin());
    }
    // The phase and winner are already final here, so the last round's score is reported before
    // MatchOver but with the match closed.
    Emit(scored);
    if (!over) return;
    MatchEvent end;
    end.kind = MatchEvent::Kind::MatchOver;
    end.round = round_;
    end.seat = winner_;
    end.totals = totals_;
    Emit(end);
}

// Ends the match with no winner (-1) and a Left event in place of MatchOver. Once the match is
// over it does nothing.
void Match::Leave(int seat) {
    if (phase_ == Phase::Over) return;
    phase_ = Phase::Over;
    winner_ = -1;
    MatchEvent left;
    left.kind = MatchEvent::Kind::Left;
    left.round = round_;
    left.seat = seat;
    Emit(left);
}

TurnGlance Match::Glance(int seat) const {
    const auto s = static_cast<size_t>(seat);
    TurnGlance glance;
    glance.seat = static_cast<int8_t>(seat);
    glance.trumpSuit = kTrump;
    glance.trickSize = static_cast<int8_t>(trickSize_);
    glance.hand = hands_[s];
    // For a seat not on turn, this is what it could play if it had to answer the trick as it lies
    // now.
    glance.legal = seat == Turn() && phase_ == Phase::Playing ? turnLegal_ : LegalOf(hands_[s]);
    // Cards still on the table are taken out again, so the played ranks cover finished tricks
    // only.
    CardMask finished = played_;
    for (size_t p = 0; p < static_cast<size_t>(trickSize_); ++p) {
        glance.trick[p] = static_cast<uint8_t>(trick_[p]);
        finished &= ~Cards::Bit(trick_[p]);
    }
    glance.playedRanks = RanksOf(finished);
    return glance;
}

// Gives a seat what it may know: its own hand, the calls, the trick counts and the plays. The
// other hands are not copied, only what each could still hold.
SeatView Match::View(int seat) const {
    static const SeatView kBlank{};
    SeatView view = kBlank;  // one copy instead of a field-by-field start
    const auto s = static_cast<size_t>(seat);
    view.seat = static_cast<int8_t>(seat);
    view.isCallBreak = rules_.isCallBreak();
    // Before the first deal the round is 0 and is shown as 1.
    view.roundCount = static_cast<int8_t>(std::max(round_, 1));
    view.fullHandSize = kHandSize;
    view.trumpSuit = kTrump;
    view.firstLeader = static_cast<int8_t>(::Rules::PlayOrder(dealer_, -1)[0]);
    view.hand = hands_[s];
    const bool noCalls = !rules_.isCallBreak() && round_ == 1;
    for (size_t i = 0; i < 4; ++i) {
        view.calls[i] = static_cast<int8_t>(noCalls ? -1 : calls_[i]);
        view.tricksTaken[i] = static_cast<int8_t>(tricksTaken_[i]);
    }
    view.playCount = static_cast<uint8_t>(playCount_);
    std::copy(plays_.begin(), plays_.begin() + playCount_, view.plays.begin());
    view.played = played_;
    const CardMask unseen = Cards::kAll & ~(view.hand | played_);
    // A card may be with another seat if it is neither in this hand nor played, and that seat's
    // plays have not ruled it out.
    for (size_t i = 0; i < 4; ++i) view.mayHold[i] = i == s ? 0 : unseen & ~shownAbsent_[i];
    return view;
}
