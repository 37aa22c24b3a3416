/*
 * Offers the human at seat 0 the card that Hard would play. Game events track whether a hand is
 * out, which cards were played and which card is hinted, and Update shows or enables the button
 * from that state. ShowHint runs the choice inline or on a worker thread, whose result returns
 * through MainThread::Post, so Lift and the fields are touched on the main thread only.
 */
#include "players/HintButton.h"

#include <algorithm>
#include <thread>

#include "game/GameManager.h"
#include "platform/Camera.h"
#include "platform/MainThread.h"
#include "platform/Object.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "players/AI.h"
#include "players/BotPlayers.h"
#include "players/Player.h"

void HintButton::Awake() {
    connections.push_back(GameManager::CardsDealtEvent.Connect([this](GameManager* m) {
        handDealt = true;
        plays.clear();
        hintedId = -1;
        const Match* match = m ? m->CurrentMatch() : nullptr;
        // Seeding from the match's deal makes the same deal give the same run of hint seeds.
        rng = Rng(match ? match->DealSeed(0x41A7ull) : Random::DerivedSeed(0x41A7ull));
    }));
    // A resumed match: the hint's generator as the round's deal seeded it.
    connections.push_back(GameManager::MatchResumedEvent.Connect([this](GameManager* m, int) {
        hintedId = -1;
        const Match* resumed = m ? m->CurrentMatch() : nullptr;
        handDealt = resumed && (resumed->CurrentPhase() == Match::Phase::Calling || resumed->CurrentPhase() == Match::Phase::Playing);
        if (const Match* match = m ? m->CurrentMatch() : nullptr) rng = Rng(match->DealSeed(0x41A7ull));
    }));
    // Between rounds (the scoreboard, the next shuffle and deal) there is no hand to hint.
    connections.push_back(GameManager::MatchStartedEvent.Connect([this](GameManager*) { handDealt = false; }));
    connections.push_back(
        GameManager::RoundScoredEvent.Connect([this](GameManager*, const std::vector<float>&) { handDealt = false; }));
    connections.push_back(GameManager::CardPlayedEvent.Connect(
        [this](GameManager*, int seat, int, CallBreakCard* card, SceneObject*, const std::vector<SceneObject*>&) {
            // The trick number is taken before the push: the fifth play sees a size of 4 and gets
            // trick 1.
            plays.push_back({static_cast<uint8_t>(Cards::Id(Rules::ValueOf(card))), static_cast<uint8_t>(seat),
                             static_cast<uint8_t>(plays.size() / 4)});
            if (seat == 0) hintedId = -1;
        }));
}

void HintButton::Update() {
    if (!button) return;
    button->interactable = human && human->IsSelectingCard() && !thinking;
    // Shown once the hand is dealt; while the human calls, the bid panel has a hint
    // of its own and may lie here.
    const bool shown = handDealt && !(human && human->IsCallRequestOpen());
    if (button->gameObject()->activeSelf() != shown) button->gameObject()->SetActive(shown);
}

void HintButton::ShowHint() {
    if (!human || !gameManager || !human->IsSelectingCard() || thinking) return;
    const Match* match = gameManager->CurrentMatch();
    const SeatView view = match ? match->View(0) : AI::ViewOf(*gameManager, 0, plays, false);
    // Each accepted press draws a new seed, so asking twice in one turn may sample different
    // deals.
    const uint64_t seed = rng.Next();
    if (!AI::thinkOffMainThread) {
        Lift(ChooseCard(BotLevel::Hard, view, seed));
        return;
    }
    // Set before the worker starts and cleared in the posted callback, so only one hint is worked
    // out at a time.
    thinking = true;
    AI::CountWorker(1);
    // The worker holds copies of the view and seed and a Ref instead of this. If the button is
    // gone when the callback runs, get() gives null and only the worker count is brought back
    // down.
    Ref<HintButton> self(this);
    std::thread([self, view, seed] {
        const int id = ChooseCard(BotLevel::Hard, view, seed);
        MainThread::Post([self, id] {
            AI::CountWorker(-1);
            if (HintButton* hint = self.get()) {
                hint->thinking = false;
                hint->Lift(id);
            }
        });
    }).detach();
}

// Looks the id up in the current hand, so a card that has left it gives null. The two distributed
// lists must stay in step, as an index found in one is used in the other.
SceneObject* HintButton::HintedCard() const {
    if (!human || hintedId < 0) return nullptr;
    for (size_t i = 0; i < human->distributedCards.size(); ++i)
        if (Cards::Id(Rules::ValueOf(human->distributedCards[i])) == hintedId) return human->distributedCardsGO[i];
    return nullptr;
}

void HintButton::Lift(int id) {
    // The turn may have ended while Hard thought.
    if (!human || !human->IsSelectingCard()) return;
    hintedId = id;
    SceneObject* card = HintedCard();
    const Camera* camera = Camera::main();
    if (!card || !camera) return;
    Transform* t = card->transform();
    const Vec3 screen = camera->WorldToScreenPoint(t->position());
    const Ray ray = camera->ScreenPointToRay({screen.x, screen.y - liftPixels});
    // A ray almost level with the card's plane would make the division below blow up. Otherwise, a
    // ray from height 10 falling 0.5 per unit meets height 0 at along = 20.
    if (std::abs(ray.direction.y) < 1e-6f) return;
    // Where the ray through the raised point meets the card's height.
    const float along = (t->position().y - ray.origin.y) / ray.direction.y;
    Tweens::Move(t, ray.origin + ray.direction * along, liftDuration);
    const auto& hand = human->distributedCardsGO;
    // HintedCard took the card from this same list, so find succeeds and the difference is a valid
    // hand position.
    human->TakeHintedPosition(static_cast<int>(std::find(hand.begin(), hand.end(), card) - hand.begin()));
}
