/*
 * Turns the match flow's requests into tweens on the card objects and reports back through
 * callbacks. In a deal the cards become children of a seat's holder and the holder moves, taking
 * them along. In a won trick the other cards become children of the winning card, which carries
 * them to the winner before all are parked under the deck spot. PlaceHand and PlacePlayedCard put
 * cards straight into their resting places without a tween.
 */
#include "presentation/GameAnimations.h"

#include "game/GameManager.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Tween.h"
#include "presentation/CardsAnimation.h"
#include "shell/AudioManager.h"
#include "shell/UiAudioClips.h"

namespace {

constexpr float kGrowth = 0.3f;
constexpr float kSinkBelowWinner = 0.003f;
constexpr float kRaiseWinner = 0.005f;

// A child index beyond the card's children is ignored, so a card with fewer children is left
// unchanged.
void SetChildActive(SceneObject* card, int child, bool active) {
    if (child < card->transform()->childCount()) card->transform()->GetChild(child)->gameObject()->SetActive(active);
}

Vec3 Lifted(Vec3 p, float dy) { return {p.x, p.y + dy, p.z}; }

}  // namespace

void GameAnimations::CardShuffleAnimation(const std::vector<SceneObject*>& deck, std::function<void()> callback) {
    cardsAnimation->ShuffleDeckAnim(deck, std::move(callback));
}

void GameAnimations::CardsDistributionAnimation(const std::vector<SceneObject*>& deckGO,
                                                std::function<void()> callback) {
    MovePlayersCards(deckGO, 0, std::move(callback));
}

void GameAnimations::MovePlayersCards(const std::vector<SceneObject*>& deckGO, int i, std::function<void()> callback) {
    // End of the recursion over seats 0 to 3. The callback is only passed down until here, then
    // waits as long as the holder moves started for seats 1 to 3.
    if (i == 4) {
        Tweens::Delay(cardToAiDur, std::move(callback), this);
        return;
    }
    Transform* holder = playerPositionTransforms[static_cast<size_t>(i)];
    // The cards join the holder before it jumps to the deck below, so the jump and the later move
    // carry them.
    for (SceneObject* card : gameManager->distributingPlayerCardsGO[static_cast<size_t>(i)]) {
        card->transform()->SetParent(holder, true);
        card->transform()->SetPosition(holder->position());
    }
    if (i == 0) {
        holder->SetPosition(deckParentTransform->position());
    } else {
        // Read before the holder jumps to the deck; read afterwards, the move would start and end
        // at the deck.
        const Vec3 seatSpot = holder->position();
        holder->SetPosition(deckParentTransform->position());
        cardsAnimation->MoveCardTo(holder->gameObject(), seatSpot, Vec3{0, 0, 0}, cardToAiDur, 0, false);
        Tweens::Scale(holder, Vec3{0, 0, 0}, cardToAiDur);
    }
    gameManager->DistributePlayerCards(i);
    MovePlayersCards(deckGO, i + 1, std::move(callback));
}

void GameAnimations::PlayerPlayedCardsAnimation(SceneObject* card, int i, int index, std::function<void(int)> callback) {
    // index picks the table spot, while i is only handed back through the callback. The callback
    // is called without a test, so it must not be empty.
    Transform* spot = playerPlayedCardsTransforms[static_cast<size_t>(index)];
    card->SetActive(true);
    card->transform()->SetParent(spot, true);
    AudioManager::PlayShared(&UiAudioClips::CARD_PLAYING_SOUND);
    cardsAnimation->MoveCardTo(card, spot->position(), Vec3{0, 0, 0}, playedCardMoveDur, 0, false)
        .OnStart([card] {
            SetChildActive(card, 1, false);
            SetChildActive(card, 2, true);
        })
        .OnComplete([callback = std::move(callback), i] { callback(i); })
        .SetLink(this);
    // The flip runs beside the move and reports nothing; the callback follows the move even if the
    // flip takes longer.
    cardsAnimation->FlipCard(card, playedCardRotationDur, true);
}

void GameAnimations::TrickWinnerCardsAnimation(std::vector<SceneObject*> playedCardsGO, SceneObject* winningCard,
                                               int winnerIndex, std::function<void(int)> showTricksWonInUi,
                                               std::function<void()> callback) {
    Transform* winner = winningCard->transform();
    const Transform* target = winnerIndex == 0 ? gameManager->playerAvatarPositionTransform
                                               : playerPositionTransforms[static_cast<size_t>(winnerIndex)];
    // Taken before the tweens run, because the winner ends at scale zero. Every parked card gets
    // this size back.
    const Vec3 scale = winner->localScale();
    const Vec3 growth{kGrowth, kGrowth, kGrowth};
    TweenSequence collection(this);
    // The other cards slide under the raised winning card.
    collection.AppendInterval(cardsToWinningCardMoveDur);
    // The interval opens the step that the moves below join, so the step keeps its length even
    // with no other card to move. The goal is read before the winner is raised, so the gathered
    // cards end 0.005 below it.
    const Vec3 gather = winner->position();
    for (SceneObject* card : playedCardsGO) {
        if (card == winningCard) continue;
        card->transform()->SetParent(winner, true);
        card->transform()->SetPosition(Lifted(card->transform()->position(), -kSinkBelowWinner));
        collection.Join(Tweens::Move(card->transform(), gather, cardsToWinningCardMoveDur));
        SetChildActive(card, 1, false);
        SetChildActive(card, 2, false);
    }
    // The raise also lifts the cards parented above: each went down 0.003 and now goes up 0.005,
    // so it starts 0.002 over its old height while the winner stands 0.005 over its own.
    winner->SetPosition(Lifted(winner->position(), kRaiseWinner));
    // The trick pulses, flies to its winner, tells the count and vanishes.
    collection.AppendCallback([winnerIndex] {
        if (winnerIndex == 0) AudioManager::PlayShared(&UiAudioClips::TRICK_WIN);
    });
    // The two steps cancel out: a winner at scale 1 grows to 1.3 and returns to 1 before it flies.
    collection.Append(Tweens::ScaleBy(winner, growth, winningCardSizeChangeDur));
    collection.Append(Tweens::ScaleBy(winner, -growth, winningCardSizeChangeDur));
    collection.Append(Tweens::MoveTo(winner, target, Vec3{0, 0, 0}, winningCardToAvatarDur));
    collection.AppendCallback([show = std::move(showTricksWonInUi), winnerIndex] {
        if (show) show(winnerIndex);
    });
    collection.Append(Tweens::Scale(winner, Vec3{0, 0, 0}, winningCardSizeDecreaseDur));
    // Parked face down and hidden under the deck spot, at their old size.
    collection.AppendCallback([this, cards = std::move(playedCardsGO), scale, callback = std::move(callback)] {
        // The other cards are still children of the shrunken winner. Reparenting detaches them,
        // and the scale is set after it because the reparenting can change the local scale. The
        // list must include the winning card, or that card would not be parked.
        for (SceneObject* card : cards) {
            card->SetActive(false);
            card->transform()->SetParent(deckParentTransform, true);
            card->transform()->SetLocalScale(scale);
            SetChildActive(card, 1, true);
            SetChildActive(card, 2, false);
        }
        if (callback) callback();
    });
}

void GameAnimations::PlaceHand(int seat, const std::vector<SceneObject*>& cards) {
    // A seat outside the list is ignored here, whereas the deal indexes the list directly and
    // needs a holder for each of the four seats.
    if (seat < 0 || static_cast<size_t>(seat) >= playerPositionTransforms.size()) return;
    Transform* holder = playerPositionTransforms[static_cast<size_t>(seat)];
    for (SceneObject* card : cards) {
        card->SetActive(true);
        card->transform()->SetParent(holder, true);
        card->transform()->SetPosition(holder->position());
    }
    // The human's hand spreads from the deck spot, as after a deal.
    if (seat == 0 && deckParentTransform) holder->SetPosition(deckParentTransform->position());
}

void GameAnimations::PlacePlayedCard(SceneObject* card, int seat) {
    if (!card || seat < 0 || static_cast<size_t>(seat) >= playerPlayedCardsTransforms.size()) return;
    Transform* spot = playerPlayedCardsTransforms[static_cast<size_t>(seat)];
    card->SetActive(true);
    card->transform()->SetParent(spot, true);
    card->transform()->SetPosition(spot->position());
    // Where a played card's move and flip leave it.
    card->transform()->SetRotation(EulerToQuat(Vec3{90, 360, 270}));
    // The same swap of children that a played card's move makes when it starts.
    SetChildActive(card, 1, false);
    SetChildActive(card, 2, true);
}
