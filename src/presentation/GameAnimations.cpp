#include "presentation/GameAnimations.h"

#include <memory>

#include "game/GameManager.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Tween.h"
#include "presentation/CardsAnimation.h"
#include "shell/AudioManager.h"
#include "shell/UiAudioClips.h"

// One trick collection in progress: what its chained steps need.
struct GameAnimations::Collection {
    std::vector<SceneObject*> playedCardsGO;
    SceneObject* winningCard = nullptr;
    int winnerIndex = 0;
    std::function<void(int)> showWinHandCountInUi;
    std::function<void()> callback;
    Transform* target = nullptr;
    Vec3 scale{1, 1, 1};
};

namespace {

constexpr float kGrowth = 0.3f;
constexpr float kSinkBelowWinner = 0.003f;
constexpr float kRaiseWinner = 0.005f;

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
    if (i == 4) {
        TweenSequence().SetDelay(cardToAiDur).SetLink(this).OnComplete(std::move(callback));
        return;
    }
    Transform* holder = playerPositionTransforms[static_cast<size_t>(i)];
    for (SceneObject* card : gameManager->distributingPlayerCardsGO[static_cast<size_t>(i)]) {
        card->transform()->SetParent(holder, true);
        card->transform()->SetPosition(holder->position());
    }
    if (i == 0) {
        holder->SetPosition(deckParentTransform->position());
    } else {
        const Vec3 seatSpot = holder->position();
        holder->SetPosition(deckParentTransform->position());
        cardsAnimation->MoveCardTo(holder->gameObject(), seatSpot, Vec3{0, 0, 0}, cardToAiDur, 0, false);
        Tweens::Scale(holder, Vec3{0, 0, 0}, cardToAiDur);
    }
    gameManager->DistributePlayerCards(i);
    MovePlayersCards(deckGO, i + 1, std::move(callback));
}

void GameAnimations::PlayerPlayedCardsAnimation(SceneObject* card, int i, int index, std::function<void(int)> callback) {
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
    cardsAnimation->FlipCard(card, playedCardRotationDur, true);
}

void GameAnimations::HandWinnerCardsAnimation(std::vector<SceneObject*> playedCardsGO, SceneObject* winningCard,
                                              int winnerIndex, std::function<void(int)> showWinHandCountInUi,
                                              std::function<void()> callback) {
    auto c = std::make_shared<Collection>();
    c->playedCardsGO = std::move(playedCardsGO);
    c->winningCard = winningCard;
    c->winnerIndex = winnerIndex;
    c->showWinHandCountInUi = std::move(showWinHandCountInUi);
    c->callback = std::move(callback);
    c->target = winnerIndex == 0 ? gameManager->playerAvatarPositionTransform
                                 : playerPositionTransforms[static_cast<size_t>(winnerIndex)];
    Transform* winner = winningCard->transform();
    const Vec3 gather = winner->position();
    for (SceneObject* card : c->playedCardsGO) {
        if (card == winningCard) continue;
        card->transform()->SetParent(winner, true);
        card->transform()->SetPosition(Lifted(card->transform()->position(), -kSinkBelowWinner));
        Tweens::Move(card->transform(), gather, cardsToWinningCardMoveDur);
        SetChildActive(card, 1, false);
        SetChildActive(card, 2, false);
    }
    winner->SetPosition(Lifted(winner->position(), kRaiseWinner));
    TweenSequence().SetDelay(cardsToWinningCardMoveDur).SetLink(this).OnComplete([this, c] { GrowWinningCard(c); });
}

void GameAnimations::GrowWinningCard(const std::shared_ptr<Collection>& c) {
    Transform* winner = c->winningCard->transform();
    c->scale = winner->localScale();
    if (c->winnerIndex == 0) AudioManager::PlayShared(&UiAudioClips::HAND_WIN);
    Tweens::Scale(winner, c->scale + Vec3{kGrowth, kGrowth, kGrowth}, winningCardSizeChangeDur)
        .OnComplete([this, c] { ShrinkWinningCard(c); })
        .SetLink(this);
}

void GameAnimations::ShrinkWinningCard(const std::shared_ptr<Collection>& c) {
    Transform* winner = c->winningCard->transform();
    Tweens::Scale(winner, winner->localScale() - Vec3{kGrowth, kGrowth, kGrowth}, winningCardSizeChangeDur)
        .OnComplete([this, c] { FlyWinningCard(c); })
        .SetLink(this);
}

void GameAnimations::FlyWinningCard(const std::shared_ptr<Collection>& c) {
    Tweens::Move(c->winningCard->transform(), c->target->position(), winningCardToAvatarDur)
        .OnComplete([this, c] { VanishWinningCard(c); })
        .SetLink(this);
}

void GameAnimations::VanishWinningCard(const std::shared_ptr<Collection>& c) {
    if (c->showWinHandCountInUi) c->showWinHandCountInUi(c->winnerIndex);
    Tweens::Scale(c->winningCard->transform(), Vec3{0, 0, 0}, winningCardSizeDecreaseDur)
        .OnComplete([this, c] { ParkCollectedCards(c); })
        .SetLink(this);
}

void GameAnimations::ParkCollectedCards(const std::shared_ptr<Collection>& c) {
    for (SceneObject* card : c->playedCardsGO) {
        card->SetActive(false);
        card->transform()->SetParent(deckParentTransform, true);
        card->transform()->SetLocalScale(c->scale);
        SetChildActive(card, 1, true);
        SetChildActive(card, 2, false);
    }
    if (c->callback) c->callback();
}
