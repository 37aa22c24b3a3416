/*
 * Fills the scoreboard's text lines from the match events, refits the board when the screen
 * changes shape, and pages the round rows. The static builders turn match state into strings and
 * keep nothing, while the event handlers choose that state and write it into whichever texts are
 * set. The entry fee is stored when a match starts or resumes and read when it ends. The pager
 * works apart from this, laying out the rows again from one starting index after each change.
 */
#include "scenes/ScoreboardNotes.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "game/GameManager.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Ui.h"
#include "presentation/CallbreakPlayerProfile.h"
#include "scenes/TableLayout.h"
#include "shell/FitToCanvas.h"
#include "shell/LobbyUiManager.h"

namespace {
using L = TableLayout;
}  // namespace

std::string ScoreboardNotes::RoundLine(bool isCallBreak, int round, int maxRounds) {
    if (isCallBreak) return "Round " + std::to_string(round) + " of " + std::to_string(maxRounds);
    return "Round " + std::to_string(round) + ", first to 30";
}

std::string ScoreboardNotes::Legend(bool isCallBreak, int round) {
    // Tested first because this round has no calls, so the call legends below would not apply.
    if (!isCallBreak && round == 1) return "First round: one point per trick taken, no calls";
    if (isCallBreak) return "Call made: + the call, and 0.1 per extra trick. Call missed: - the call";
    return "Call made: + the call. Call missed: - the call. First to 30 wins";
}

// With reward 400 and fee 100, a human win reads "+400 coins" and a loss "-100 coins (entry fee)".
std::string ScoreboardNotes::ResultLine(const std::string& winner, bool humanWon, int reward, int feePaid) {
    const std::string who = humanWon ? "You win the match" : winner + " wins the match";
    // UTF-8 bytes of the middle dot; the space after them also ends the hex escape.
    const std::string dot = " \xC2\xB7 ";
    if (humanWon) return who + dot + "+" + std::to_string(reward) + " coins";
    if (feePaid > 0) return who + dot + "-" + std::to_string(feePaid) + " coins (entry fee)";
    return who + dot + "no coins lost";
}

std::string ScoreboardNotes::SealLine(const MatchSeal& seal, bool revealed) {
    if (!seal.IsSealed()) return {};
    // The seed and salt stay out until the match ends; the fingerprint alone is shown from the
    // sealing on.
    if (!revealed) return "Deal fingerprint " + seal.Fingerprint() + ": its seed and salt are shown when the match ends";
    // Short enough for a 19-digit seed on one line: fingerprint = SHA-256(seed, salt).
    return "Deal fingerprint " + seal.Fingerprint() + " \xC2\xB7 seed " + std::to_string(seal.seed) + " \xC2\xB7 salt " +
           seal.salt;
}

// Checked on every update, but Layout returns early unless the shape changed; a square screen
// counts as landscape.
void ScoreboardNotes::Update() { Layout(Screen::height > Screen::width); }

void ScoreboardNotes::Layout(bool portrait) {
    // The initial -1 matches neither shape, so the first call always lays out.
    if (portraitLayout == (portrait ? 1 : 0)) return;
    portraitLayout = portrait ? 1 : 0;
    const Vec2 size = portrait ? TableLayout::ScoreboardBodyPortrait : TableLayout::ScoreboardBody;
    // Read before the body is resized: the header moves by half the height difference, so a body
    // 200 taller lifts it by 100.
    const Vec2 applied = body ? body->sizeDelta : TableLayout::ScoreboardBody;
    if (fit) fit->size = size;
    if (body) body->sizeDelta = size;
    // The header keeps its distance from the top.
    for (RectTransform* item : header)
        if (item) item->anchoredPosition.y += (size.y - applied.y) / 2;
    // From the body's foot: the buttons end at 166; landscape keeps one line for
    // each note, portrait room to wrap, with the totals between them.
    if (legend) legend->anchoredPosition = {0, portrait ? L::ScoreLegendYPortrait : L::ScoreLegendY}, legend->sizeDelta = {1320, portrait ? 120.0f : 44.0f};
    // Only the height changes; each total keeps its column.
    for (RectTransform* total : totals)
        if (total) total->anchoredPosition.y = portrait ? L::ScoreTotalsYPortrait : L::ScoreTotalsY;
    // Anchors, pivot and offset change together, since the offset is measured from the opposite
    // edge in the other shape.
    if (seal) {
        // Landscape: under the rows, from the top; portrait: above the totals, from the foot.
        seal->anchorMin = seal->anchorMax = seal->pivot = {0.5f, portrait ? 0.0f : 1.0f};
        seal->anchoredPosition = {0, portrait ? L::ScoreSealYPortrait : L::ScoreSealY};
        seal->sizeDelta = {1320, portrait ? 170.0f : 40.0f};  // three lines for the longest seed
    }
}

void ScoreboardNotes::OnEnable() {
    GameManager::MatchStartedEvent.Subscribe(this, [this](GameManager*) { feePaid = LobbyUiManager::TakePaidEntryFee(); });
    GameManager::MatchSealedEvent.Subscribe(this, [this](GameManager* m) {
        if (sealText && m) sealText->text = SealLine(m->Seal(), false);
    });
    // A resumed match: the fee its journal paid, and the board's lines as the last round left them.
    GameManager::MatchResumedEvent.Subscribe(this, [this](GameManager* m, int) {
        if (!m) return;
        const MatchJournalData& journal = m->Journal();
        // The journal supplies the fee here, so the result line can still quote it after a resume.
        feePaid = journal.feePaid ? journal.fee : 0;
        const int round = m->RoundCount();
        // With no round begun, the texts stay as they are.
        if (round < 1) return;
        if (roundText) roundText->text = RoundLine(m->isCallBreak, round, m->MaxRoundCount());
        if (legendText) legendText->text = Legend(m->isCallBreak, round);
    });
    GameManager::RoundScoredEvent.Subscribe(this, [this](GameManager* m, const std::vector<float>&) {
        if (!m) return;
        if (roundText) roundText->text = RoundLine(m->isCallBreak, m->RoundCount(), m->MaxRoundCount());
        if (legendText) legendText->text = Legend(m->isCallBreak, m->RoundCount());
    });
    GameManager::MatchEndedEvent.Subscribe(this, [this](GameManager* m, int winner) {
        if (sealText && m) sealText->text = SealLine(m->Seal(), true);
        // Seat 0 is the human, whose line needs no name; the range check also guards the array
        // index.
        const CallbreakPlayerProfile* p = winner > 0 && winner < 4 ? profiles[static_cast<size_t>(winner)] : nullptr;
        // The result takes over the legend's text, so a round scored after it would overwrite it.
        if (legendText) legendText->text = ResultLine(p ? p->GetName() : "", winner == 0, winReward, feePaid);
        if (legendText) legendText->bold = true;
    });
}

void ScoreboardNotes::OnDisable() {
    // The handlers capture this component, so each subscription made in OnEnable needs its match
    // here.
    GameManager::MatchStartedEvent.Unsubscribe(this);
    GameManager::MatchSealedEvent.Unsubscribe(this);
    GameManager::MatchResumedEvent.Unsubscribe(this);
    GameManager::RoundScoredEvent.Unsubscribe(this);
    GameManager::MatchEndedEvent.Unsubscribe(this);
}

void ScoreRowsPager::Added(SceneObject* row) {
    // Deliberately past the end: Arrange clamps it to the last full page.
    first = std::numeric_limits<int>::max();
    Arrange(row);
}

void ScoreRowsPager::Scroll(int rows) {
    first += rows;
    Arrange(nullptr);
}

void ScoreRowsPager::Arrange(SceneObject* pending) {
    if (!content) return;
    std::vector<SceneObject*> rows;
    rows.reserve(static_cast<size_t>(content->childCount()) + 1);
    for (int i = 0; i < content->childCount(); ++i) rows.push_back(content->GetChild(i)->gameObject());
    // The new row may not be under content yet, so it is counted here, but not twice if it is.
    if (pending && std::find(rows.begin(), rows.end(), pending) == rows.end()) rows.push_back(pending);
    const int count = static_cast<int>(rows.size());
    // With 8 rows and 6 visible, first is at most 2, showing rows 2 to 7. With 4 rows the inner
    // max keeps the upper bound at 0, as clamp needs.
    first = std::clamp(first, 0, std::max(0, count - visible));
    for (int k = 0; k < count; ++k) {
        SceneObject* row = rows[static_cast<size_t>(k)];
        row->SetActive(k >= first && k < first + visible);
        // Positions are relative to the page: with first 2 and height 52, row 2 sits at 0 and row
        // 7 at -260.
        if (auto* rect = row->GetComponent<RectTransform>()) rect->anchoredPosition = {0, -rowHeight * static_cast<float>(k - first)};
    }
    if (earlier) earlier->gameObject()->SetActive(first > 0);
    // At first 2 of 8 rows this hides the button; one step back, 1 + 6 < 8 shows it.
    if (later) later->gameObject()->SetActive(first + visible < count);
}
