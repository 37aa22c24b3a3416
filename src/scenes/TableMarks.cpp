#include "scenes/TableMarks.h"

#include "game/GameManager.h"
#include "platform/SceneObject.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "presentation/CallbreakPlayerProfile.h"
#include "presentation/PlayingCardMechanics.h"

namespace {
constexpr Color kTurnHalo{1.0f, 0.82f, 0.25f, 0.85f};
constexpr Color kWinnerHalo{0.45f, 1.0f, 0.55f, 0.95f};
constexpr Color kLosingCard{0.62f, 0.62f, 0.66f, 1};
}  // namespace

void TableMarks::OnEnable() {
    GameManager::SeatTurnEvent.Subscribe(this, [this](GameManager*, int seat) { OnTurn(seat); });
    GameManager::CardPlayedEvent.Subscribe(
        this, [this](GameManager*, int seat, int, CallBreakCard*, SceneObject* card, const std::vector<SceneObject*>&) {
            OnCardPlayed(seat, card);
        });
    GameManager::TrickDecidedEvent.Subscribe(this, [this](GameManager*, int winner) { OnTrickDecided(winner); });
    GameManager::RoundScoredEvent.Subscribe(this, [this](GameManager*, const std::vector<float>&) { ClearMarks(); });
    GameManager::CardsDealtEvent.Subscribe(this, [this](GameManager* m) {
        ClearMarks();
        if (m && !m->isCallBreak && m->RoundCount() == 1) ShowNote("No calls in the first round", 3);
    });
}

void TableMarks::OnDisable() {
    GameManager::SeatTurnEvent.Unsubscribe(this);
    GameManager::CardPlayedEvent.Unsubscribe(this);
    GameManager::TrickDecidedEvent.Unsubscribe(this);
    GameManager::RoundScoredEvent.Unsubscribe(this);
    GameManager::CardsDealtEvent.Unsubscribe(this);
}

void TableMarks::ShowNote(const std::string& text, float seconds) {
    if (!note) return;
    note->text = text;
    note->gameObject()->SetActive(true);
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

void TableMarks::OnTurn(int seat) {
    ClearMarks();
    turnSeat = seat;
    ShowHalo(seat, false);
}

void TableMarks::OnCardPlayed(int seat, SceneObject* card) { trick.emplace_back(seat, card); }

void TableMarks::OnTrickDecided(int winner) {
    ClearMarks();
    winnerSeat = winner;
    ShowHalo(winner, true);
    for (const auto& [seat, card] : trick)
        if (seat != winner && card && tint) {
            tint->ColorCard(card, kLosingCard);
            dimmed.push_back(card);
        }
    trick.clear();
}

void TableMarks::ClearMarks() {
    for (Image* halo : halos)
        if (halo) halo->gameObject()->SetActive(false);
    if (tint)
        for (SceneObject* card : dimmed) tint->ColorCard(card, Color::White());
    dimmed.clear();
    turnSeat = winnerSeat = -1;
}

void TableMarks::ShowHalo(int seat, bool winner) {
    if (seat < 0 || seat >= 4) return;
    Image* halo = halos[static_cast<size_t>(seat)];
    if (!halo) return;
    halo->color = winner ? kWinnerHalo : kTurnHalo;
    halo->gameObject()->SetActive(true);
}

std::string TableMarks::SeatName(int seat) const {
    const CallbreakPlayerProfile* p = seat >= 0 && seat < 4 ? profiles[static_cast<size_t>(seat)] : nullptr;
    return p && !p->GetName().empty() ? p->GetName() : "Seat " + std::to_string(seat);
}
