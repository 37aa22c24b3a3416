/*
 * Shows one-off notes during a match, driven by events from the game. Handlers connected in
 * OnEnable follow the current trick and hand the fitting tip to Offer, which records it as seen,
 * places and shows the box, and starts a timer. The timer or a touch caught in Update ends the
 * note through Hide. The ticket counter lets a timer tell whether its own note is still up, and
 * PlaceFor and PutBack borrow and return the box's place.
 */
#include "scenes/FirstMatchTips.h"

#include "game/CallBreakCard.h"
#include "game/GameManager.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/SceneObject.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "players/Player.h"
#include "shell/ShellUi.h"

bool FirstMatchTips::Seen(const Tip& tip) { return Prefs::GetInt(tip.key, 0) == 1; }

bool FirstMatchTips::Showing() const { return box && box->gameObject()->activeSelf(); }

void FirstMatchTips::OnEnable() {
    connections.push_back(Player::ShowBidPanelEvent.Connect([this] { Offer(Call); }));
    connections.push_back(GameManager::CardsDealtEvent.Connect([this](GameManager*) { cardsInTrick = 0; }));
    connections.push_back(GameManager::CardPlayedEvent.Connect(
        [this](GameManager*, int, int, CallBreakCard* card, SceneObject*, const std::vector<SceneObject*>&) {
            // The led suit is set before the trump test, so a spade that opens a trick compares
            // equal to itself and offers nothing. With hearts led and a spade played second, the
            // suits differ and the Trump tip is offered.
            if (!card) return;
            const int suit = static_cast<int>(card->GetSuit());
            if (cardsInTrick == 0) ledSuit = suit;
            ++cardsInTrick;
            if (card->GetSuit() == Suit::Spade && ledSuit != suit) Offer(Trump);
        }));
    connections.push_back(GameManager::TrickDecidedEvent.Connect([this](GameManager*, int) { cardsInTrick = 0; }));
    connections.push_back(GameManager::SeatTurnEvent.Connect([this](GameManager*, int seat) {
        // With no card in the trick there is no suit to follow, so a seat that leads gets no note.
        if (seat == 0 && cardsInTrick > 0) Offer(Follow);
    }));
    connections.push_back(GameManager::RoundScoredEvent.Connect(
        [this](GameManager*, const std::vector<float>&) { Offer(Scoreboard); }));
}

// The handlers capture a bare this, so their connections are kept only while the component is
// enabled.
void FirstMatchTips::OnDisable() { connections.clear(); }

void FirstMatchTips::Update() {
    // A touch on the note puts it away; the touch goes on to whatever lies below.
    if (!Showing() || !Input::GetMouseButtonDown(0)) return;
    if (box->ScreenRect().Contains(Input::mousePosition())) Hide();
}

bool FirstMatchTips::Offer(const Tip& tip) {
    // These checks come before the key is written, so a tip refused because notes are off or the
    // box is missing stays unseen and can show another time.
    if (!enabled || Seen(tip) || !box || !text) return false;
    Prefs::SetInt(tip.key, 1);
    Log::Info(std::string("First match note: ") + tip.key);
    text->text = tip.text;
    PlaceFor(tip);
    box->gameObject()->SetActive(true);
    // If one tip takes ticket 1 and another replaces it two seconds later with ticket 2, the first
    // timer finds 2 instead of 1 and leaves the newer note alone.
    const int shown = ++ticket;
    Ref<FirstMatchTips> self(this);
    Tweens::Delay(
        Seconds,
        [self, shown] {
            FirstMatchTips* t = self.get();
            if (t && t->ticket == shown) t->Hide();
        },
        this);
    return true;
}

void FirstMatchTips::Hide() {
    // Raising the ticket here too makes the timer of a note already put away do nothing.
    ++ticket;
    if (box) box->gameObject()->SetActive(false);
    PutBack();
}

void FirstMatchTips::PlaceFor(const Tip& tip) {
    // A new note can replace the scoreboard's without Hide in between. Returning the box first
    // keeps the centred place from being saved as the table's own.
    PutBack();
    // The keys are compared as text, not as pointers. A square window counts as landscape here,
    // because only a greater height returns early.
    if (std::string(tip.key) != Scoreboard.key || Screen::height > Screen::width) return;
    keptAnchor = box->anchorMin;
    keptPivot = box->pivot;
    keptPosition = box->anchoredPosition;
    box->anchorMin = box->anchorMax = box->pivot = {0.5f, 0.5f};
    box->anchoredPosition = {0, -20};
    moved = true;
}

void FirstMatchTips::PutBack() {
    if (!moved || !box) return;
    // One saved anchor is written to both corners, so the box must be anchored at a single point,
    // not stretched.
    box->anchorMin = box->anchorMax = keptAnchor;
    box->pivot = keptPivot;
    box->anchoredPosition = keptPosition;
    moved = false;
}

FirstMatchTips* BuildFirstMatchTips(Transform* canvas) {
    Engine::BeginBuild();
    // Placed for the window's shape by the table's layout (TableGeometry::tip).
    Image* back = ShellUi::BuildImage(canvas, "TipBox", "ui_panel", Color{0.06f, 0.07f, 0.10f, 0.94f},
                                      {{0.5f, 1}, {480, 150}, {-330, -100}, {0.5f, 1}});
    // The image takes no touches, which is why Update tests the box's rectangle itself.
    back->raycastTarget = false;
    RectTransform* area = ShellUi::BuildStretched(back->transform(), "TipText");
    // On a stretched rectangle a negative size is a margin: the 480 by 150 box leaves 440 by 134
    // for the words.
    area->sizeDelta = {-40, -16};
    Text* line = area->gameObject()->AddComponent<Text>();
    line->fontSize = 30;
    auto* tips = canvas->gameObject()->AddComponent<FirstMatchTips>();
    tips->box = back->gameObject()->GetComponent<RectTransform>();
    tips->text = line;
    back->gameObject()->SetActive(false);
    Engine::EndBuild();
    return tips;
}
