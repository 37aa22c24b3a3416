#include "scenes/TableMarks.h"

#include "game/CallBreakCard.h"
#include "game/GameManager.h"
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
}  // namespace

void TableMarks::OnEnable() {
    GameManager::MatchSealedEvent.Subscribe(this, [this](GameManager* m) {
        if (!fingerprint || !m) return;
        fingerprint->text = "deal fingerprint " + m->Seal().Fingerprint();
        fingerprint->gameObject()->SetActive(m->Seal().IsSealed());
    });
    GameManager::SeatTurnEvent.Subscribe(this, [this](GameManager*, int seat) { OnTurn(seat); });
    GameManager::CardPlayedEvent.Subscribe(
        this,
        [this](GameManager*, int seat, int, CallBreakCard* card, SceneObject* object, const std::vector<SceneObject*>&) {
            OnCardPlayed(seat, object);
            if (card) trickFaces.emplace_back(seat, FaceName(*card));
        });
    GameManager::TrickDecidedEvent.Subscribe(this, [this](GameManager*, int winner) { OnTrickDecided(winner); });
    GameManager::RoundScoredEvent.Subscribe(this, [this](GameManager*, const std::vector<float>&) { ClearMarks(); });
    GameManager::CardsDealtEvent.Subscribe(this, [this](GameManager* m) {
        ClearMarks();
        if (m && !m->isCallBreak && m->RoundCount() == 1) ShowNote("No calls in the first round", 3);
    });
}

void TableMarks::OnDisable() {
    GameManager::MatchSealedEvent.Unsubscribe(this);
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
    ShowHalo(seat, false);
}

void TableMarks::OnCardPlayed(int seat, SceneObject* card) { trick.emplace_back(seat, card); }

void TableMarks::OnTrickDecided(int winner) {
    ClearMarks();
    ShowHalo(winner, true);
    for (const auto& [seat, card] : trick)
        if (seat != winner && card && tint) {
            tint->ColorCard(card, kLosingCard);
            dimmed.push_back(card);
        }
    trick.clear();
    lastTrick = std::move(trickFaces);
    trickFaces.clear();
}

std::string TableMarks::FaceName(const CallBreakCard& card) {
    static const char* const ranks[] = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
    const char* suit = "S";
    switch (card.GetCardType()) {
        case CardType::Heart: suit = "H"; break;
        case CardType::Club: suit = "C"; break;
        case CardType::Diamond: suit = "D"; break;
        default: break;
    }
    const int v = card.GetValue();
    return std::string(suit) + "_" + (v >= 2 && v <= 14 ? ranks[v - 2] : "A");
}

bool TableMarks::ShowLastTrick() {
    if (lastTrick.empty() || !lastTrickView) return false;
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
    lastTrickView->SetActive(true);
    const int ticket = ++lastTrickTicket;
    Ref<TableMarks> self(this);
    Tweens::Delay(
        LastTrickSeconds,
        [self, ticket] {
            TableMarks* m = self.get();
            if (m && m->lastTrickTicket == ticket && m->lastTrickView) m->lastTrickView->SetActive(false);
        },
        this);
    return true;
}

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
    halo->color = winner ? kWinnerHalo : kTurnHalo;
    halo->gameObject()->SetActive(true);
}

std::string TableMarks::SeatName(int seat) const {
    const CallbreakPlayerProfile* p = seat >= 0 && seat < 4 ? profiles[static_cast<size_t>(seat)] : nullptr;
    return p && !p->GetName().empty() ? p->GetName() : "Seat " + std::to_string(seat);
}
