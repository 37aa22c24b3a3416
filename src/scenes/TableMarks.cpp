/*
 * Turns the match's events into marks on the table: halos, dimmed cards, the lead mark, short
 * notes, the status strip and the last trick's view. Each played card is gathered twice, as an
 * object to dim and as a face name to show later; when the trick is decided the objects are dimmed
 * and the names become the last trick, which the view reads on request. ClearMarks runs before a
 * new halo is lit, so at most one burns at a time. The manager last shown is remembered, so the
 * strip can be written again without an event.
 */
#include "scenes/TableMarks.h"

#include <algorithm>
#include <cmath>

#include "game/CallBreakCard.h"
#include "game/GameManager.h"
#include "platform/FloatText.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "presentation/CallbreakPlayerProfile.h"
#include "presentation/PlayingCardMechanics.h"

namespace {
constexpr Color kTurnHalo{1.0f, 0.82f, 0.25f, 0.85f};
constexpr Color kWinnerHalo{0.45f, 1.0f, 0.55f, 0.95f};
constexpr Color kLosingCard{0.62f, 0.62f, 0.66f, 1};
constexpr float kStatusAlpha = 1, kFingerprintAlpha = 0.8f;

// Strict comparisons, so rectangles that only share an edge do not meet: x 0 to 10 against x 10 to
// 20 fails on 10 < 10.
bool RectsMeet(const UiRect& a, const UiRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
}  // namespace

void TableMarks::OnEnable() {
    GameManager::MatchSealedEvent.Subscribe(this, [this](GameManager* m) {
        if (!fingerprint || !m) return;
        fingerprint->text = "deal fingerprint " + m->Seal().Fingerprint();
        fingerprint->gameObject()->SetActive(m->Seal().IsSealed());
    });
    GameManager::SeatTurnEvent.Subscribe(this, [this](GameManager*, int seat) { OnTurn(seat); });
    // OnTrickDecided empties trickFaces, so a size of 1 after adding means this seat opened the
    // trick and gets the lead mark.
    GameManager::CardPlayedEvent.Subscribe(
        this,
        [this](GameManager*, int seat, int, CallBreakCard* card, SceneObject* object, const std::vector<SceneObject*>&) {
            OnCardPlayed(seat, object);
            if (card) trickFaces.emplace_back(seat, FaceName(*card));
            if (trickFaces.size() == 1) ShowLead(seat);
        });
    GameManager::TrickDecidedEvent.Subscribe(this, [this](GameManager*, int winner) { OnTrickDecided(winner); });
    GameManager::RoundScoredEvent.Subscribe(this, [this](GameManager* m, const std::vector<float>&) {
        ClearMarks();
        ShowLead(-1);
        ShowStatus(m);
    });
    // At the start the seats' profiles may not have their names yet: the next frame shows it.
    GameManager::MatchStartedEvent.Subscribe(this, [this](GameManager* m) { statusOf = m, statusPending = true; });
    GameManager::MatchResumedEvent.Subscribe(this, [this](GameManager* m, int) { ShowStatus(m); });
    // A new deal forgets the last trick as well as hiding its view, so ShowLastTrick returns false
    // until a trick of this deal is decided.
    GameManager::CardsDealtEvent.Subscribe(this, [this](GameManager* m) {
        ClearMarks();
        ShowLead(-1);
        if (lastTrickView) lastTrickView->SetActive(false);
        lastTrick.clear();
        ShowStatus(m);
        if (m && !m->isCallBreak && m->RoundCount() == 1) ShowNote("No calls in the first round", 3);
    });
}

void TableMarks::Update() {
    if (const GameManager* m = statusOf.get(); m && statusPending) ShowStatus(m);
    // Cleared even when the manager is gone, so such a request is dropped and not retried on later
    // frames.
    statusPending = false;
}

// After the frame's events, tweens and routines, which may have shown or hidden the note.
void TableMarks::LateUpdate() {
    const bool tip = tipBox && tipBox->gameObject()->activeInHierarchy();
    const UiRect over = tip ? tipBox->ScreenRect() : UiRect{};
    // Only the alpha changes, and it is set again each frame. The active flag stays with the seal
    // handler, which hides the fingerprint of an unsealed match; using SetActive here would
    // overrule it.
    for (auto [line, alpha] : {std::pair{status, kStatusAlpha}, std::pair{fingerprint, kFingerprintAlpha}}) {
        if (!line) continue;
        const auto* rect = line->gameObject()->GetComponent<RectTransform>();
        line->color.a = tip && rect && RectsMeet(over, rect->ScreenRect()) ? 0 : alpha;
    }
}

// Mirrors OnEnable event for event. The handlers capture this, so a subscription added there needs
// its Unsubscribe here.
void TableMarks::OnDisable() {
    GameManager::MatchSealedEvent.Unsubscribe(this);
    GameManager::SeatTurnEvent.Unsubscribe(this);
    GameManager::CardPlayedEvent.Unsubscribe(this);
    GameManager::TrickDecidedEvent.Unsubscribe(this);
    GameManager::RoundScoredEvent.Unsubscribe(this);
    GameManager::MatchStartedEvent.Unsubscribe(this);
    GameManager::MatchResumedEvent.Unsubscribe(this);
    GameManager::CardsDealtEvent.Unsubscribe(this);
}

void TableMarks::ShowNote(const std::string& text, float seconds) {
    if (!note) return;
    note->text = text;
    note->gameObject()->SetActive(true);
    // Each note takes a new ticket, and a delay hides the line only if its own ticket is still the
    // latest. A 3 s note at time 0 takes ticket 1 and a 2.2 s note at time 2 takes ticket 2; at
    // time 3 the first delay finds 2 and does nothing, and the line goes at 4.2.
    const int ticket = ++noteTicket;
    Ref<TableMarks> self(this);
    Tweens::Delay(
        seconds,
        [self, ticket] {
            TableMarks* m = self.get();
            if (m && m->noteTicket == ticket && m->note) m->note->gameObject()->SetActive(false);
        },
        this);
}

// This also ends the hold of a finished trick: the green halo goes and the dimmed cards get their
// colour back when the next turn starts.
void TableMarks::OnTurn(int seat) {
    ClearMarks();
    ShowHalo(seat, false);
}

void TableMarks::OnCardPlayed(int seat, SceneObject* card) { trick.emplace_back(seat, card); }

void TableMarks::OnTrickDecided(int winner) {
    // Must come before the dimming, since it whitens the cards in dimmed and empties that list,
    // which the loop below fills for the next ClearMarks.
    ClearMarks();
    ShowHalo(winner, true);
    for (const auto& [seat, card] : trick)
        if (seat != winner && card && tint) {
            tint->ColorCard(card, kLosingCard);
            dimmed.push_back(card);
        }
    trick.clear();
    lastTrickWinner = winner;
    lastTrick = std::move(trickFaces);
    // A moved-from vector is valid but its content is unspecified; the clear makes it surely
    // empty, which the size test for the trick's leader depends on.
    trickFaces.clear();
}

std::string TableMarks::FaceName(const CallBreakCard& card) {
    static const char* const ranks[] = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
    const char* suit = "S";
    switch (card.GetSuit()) {
        case Suit::Heart: suit = "H"; break;
        case Suit::Club: suit = "C"; break;
        case Suit::Diamond: suit = "D"; break;
        default: break;
    }
    // Values 2 to 14 index the ranks from 0, so 11 gives ranks[9], "J", and 14 gives "A". A value
    // outside that range also gives "A", and the array is never read out of bounds.
    const int v = card.GetValue();
    return std::string(suit) + "_" + (v >= 2 && v <= 14 ? ranks[v - 2] : "A");
}

// Works as a toggle: an open view is closed and that counts as success too. False means there was
// nothing to show, and the caller can tell the player so.
bool TableMarks::ShowLastTrick() {
    if (lastTrickView && lastTrickView->activeSelf()) {
        lastTrickView->SetActive(false);  // pressed again
        return true;
    }
    if (lastTrick.empty() || !lastTrickView) return false;
    // Slots follow the order of play, not the seat numbers; slots beyond the trick's cards are
    // hidden.
    for (size_t i = 0; i < lastTrickCards.size(); ++i) {
        const bool has = i < lastTrick.size();
        if (lastTrickCards[i]) {
            lastTrickCards[i]->gameObject()->SetActive(has);
            if (has) lastTrickCards[i]->sprite = TextureRegistry::Get(lastTrick[i].second, 250, 350);
        }
        if (lastTrickNames[i]) {
            lastTrickNames[i]->gameObject()->SetActive(has);
            if (has) lastTrickNames[i]->text = lastTrick[i].first == 0 ? "You" : SeatName(lastTrick[i].first);
        }
    }
    if (lastTrickWinnerMark) {
        const auto won = std::find_if(lastTrick.begin(), lastTrick.end(), [this](const auto& p) { return p.first == lastTrickWinner; });
        lastTrickWinnerMark->gameObject()->SetActive(won != lastTrick.end());
        if (won != lastTrick.end()) {
            // The winner's slot is its place in the order of play. If seats 3, 2, 1, 0 played and
            // seat 1 won, the mark goes to slot 2.
            const auto at = static_cast<size_t>(won - lastTrick.begin());
            auto* mark = lastTrickWinnerMark->gameObject()->GetComponent<RectTransform>();
            auto* card = lastTrickCards[at] ? lastTrickCards[at]->gameObject()->GetComponent<RectTransform>() : nullptr;
            if (mark && card) mark->anchoredPosition = card->anchoredPosition;
            // Safe to append, because the loop above has just written the name afresh; reopening
            // the view does not pile up "won".
            if (lastTrickNames[at]) lastTrickNames[at]->text += " won";
        }
    }
    lastTrickView->SetActive(true);
    return true;
}

bool TableMarks::LastTrickShown() const { return lastTrickView && lastTrickView->activeSelf(); }

// Index -1 matches no mark, so ShowLead(-1) hides them all.
void TableMarks::ShowLead(int seat) {
    leadSeat = seat;
    for (size_t i = 0; i < leadMarks.size(); ++i)
        if (leadMarks[i]) leadMarks[i]->SetActive(static_cast<int>(i) == seat);
}

std::string TableMarks::StatusLine(bool isCallBreak, int round, int maxRounds, const std::array<std::string, 4>& names,
                                   const std::array<float, 4>& totals, bool twoLines) {
    // The bytes are the middle dot in UTF-8, written as escapes so the source file's encoding does
    // not matter.
    static const std::string dot = " \xC2\xB7 ";
    std::string line = isCallBreak ? "Round " + std::to_string(round) + " of " + std::to_string(maxRounds)
                                   : "First to 30, round " + std::to_string(round);
    for (size_t i = 0; i < names.size(); ++i) {
        line += i == 0 && twoLines ? "\n" : dot;
        // Rounding to tenths removes float noise from summed points: 3.1000001 becomes 31 tenths,
        // then 3.1.
        line += names[i] + " " + FloatText::Shortest(std::round(totals[i] * 10) / 10);
    }
    return line;
}

// The flag is kept even with no match to show yet; the next ShowStatus uses it.
void TableMarks::SetStatusTwoLines(bool twoLines) {
    statusTwoLines = twoLines;
    if (const GameManager* m = statusOf.get()) ShowStatus(m);
}

// Safe to call at any time in a match: a missing name falls back to the seat number, a missing
// total to 0, and a round count of 0 reads as round 1.
void TableMarks::ShowStatus(const GameManager* m) {
    if (!m || !status) return;
    statusOf = m;
    std::array<std::string, 4> names;
    std::array<float, 4> totals{};
    const std::vector<float>& sums = m->PlayerPointsSum();
    for (size_t i = 0; i < names.size(); ++i) {
        const CallbreakPlayerProfile* p = profiles[i];
        names[i] = i == 0 ? "You" : p && !p->GetName().empty() ? p->GetName() : "Seat " + std::to_string(i);
        totals[i] = i < sums.size() ? sums[i] : 0;
    }
    status->text = StatusLine(m->isCallBreak, std::max(1, m->RoundCount()), m->MaxRoundCount(), names, totals, statusTwoLines);
}

// Leaves the lead mark alone, as it must last through the trick while turns change; the handlers
// that end a deal or start one call ShowLead(-1) themselves.
void TableMarks::ClearMarks() {
    for (Image* halo : halos)
        if (halo) halo->gameObject()->SetActive(false);
    if (tint)
        for (SceneObject* card : dimmed) tint->ColorCard(card, Color::White());
    dimmed.clear();
}

void TableMarks::ShowHalo(int seat, bool winner) {
    if (seat < 0 || seat >= 4) return;
    Image* halo = halos[static_cast<size_t>(seat)];
    if (!halo) return;
    // One image serves both meanings, so the colour is set each time it is lit.
    halo->color = winner ? kWinnerHalo : kTurnHalo;
    halo->gameObject()->SetActive(true);
}

std::string TableMarks::SeatName(int seat) const {
    const CallbreakPlayerProfile* p = seat >= 0 && seat < 4 ? profiles[static_cast<size_t>(seat)] : nullptr;
    return p && !p->GetName().empty() ? p->GetName() : "Seat " + std::to_string(seat);
}
