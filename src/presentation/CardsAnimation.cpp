#include "presentation/CardsAnimation.h"

#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "shell/AudioManager.h"
#include "shell/UiAudioClips.h"

namespace {
constexpr float kRiffleMoveDuration = 0.2f;
constexpr float kRiffleRotateDuration = 0.1f;
constexpr float kRifflePairGap = 0.01f;

// Adds a tween to the step being built: the first opens a new step, the rest join it.
void Add(TweenSequence& sequence, const TweenHandle& tween, bool opensStep) {
    if (opensStep) sequence.Append(tween);
    else sequence.Join(tween);
}
}  // namespace

void CardsAnimation::PlayDealSound() { AudioManager::PlayShared(&UiAudioClips::CARD_DEAL); }

TweenHandle CardsAnimation::MoveCardTo(SceneObject* card, Vec3 targetPos, Vec3 offset, float duration, float delay,
                                       bool playSound) {
    TweenHandle tween = Tweens::Move(card->transform(), targetPos + offset, duration);
    tween.SetDelay(delay);
    if (playSound) tween.OnComplete(&CardsAnimation::PlayDealSound);
    return tween;
}

TweenHandle CardsAnimation::RotateCard(SceneObject* card, Vec3 target, float duration) {
    return Tweens::Rotate(card->transform(), target, duration);
}

TweenHandle CardsAnimation::FlipCard(SceneObject* card, float duration, bool rotateXAxis) {
    const Vec3 target = rotateXAxis ? Vec3{90, 360, 270} : Vec3{180, 0, 0};
    return RotateCard(card, target, duration);
}

void CardsAnimation::ShuffleDeckAnim(std::vector<SceneObject*> deck, std::function<void()> shuffleEnded) {
    const size_t half = deck.size() / 2;
    const float step = StackStep();
    Transform* spot = initialCardsTransform;
    TweenSequence shuffle(this);
    // Gather: every card to the deck spot, a step higher each, sounding as it lands.
    for (size_t k = 0; k < deck.size(); ++k) {
        Transform* card = deck[k]->transform();
        const float lift = static_cast<float>(k) * step;
        Add(shuffle, Tweens::MoveTo(card, spot, {lift, lift, 0}, deckToInitPositionDuration).OnComplete(&PlayDealSound),
            k == 0);
        shuffle.Join(Tweens::RotateTo(card, spot, deckToInitRotationDuration));
    }
    // Split: the first half stacks on the left spot, the rest on the right; the left
    // half sounds as it lands.
    auto handOf = [this, half](size_t a) { return a < half ? leftHandCardsTargetTransform : rightHandCardsTargetTransform; };
    shuffle.AppendCallback([deck, handOf] {
        for (size_t a = 0; a < deck.size(); ++a) deck[a]->transform()->SetParent(handOf(a), true);
    });
    for (size_t a = 0; a < deck.size(); ++a) {
        Transform* card = deck[a]->transform();
        Transform* hand = handOf(a);
        const float height = static_cast<float>(a < half ? a : a - half) * step;
        TweenHandle move = Tweens::MoveTo(card, hand, {0, height, 0}, shuffleCardsToHandDuration);
        if (a < half) move.OnComplete(&PlayDealSound);
        Add(shuffle, move, a == 0);
        shuffle.Join(Tweens::RotateTo(card, hand, shuffleCardsToHandDuration));
    }
    // Riffle: the halves interleave back onto the deck spot, left card first, each
    // pair a little later; the right cards sound. The shuffle counts as ended when the
    // last left card lands (its right partner is a hair behind).
    shuffle.AppendCallback([deck, half, spot] {
        for (size_t i = 0; i < half; ++i) {
            deck[i]->transform()->SetParent(spot, true);
            deck[half + i]->transform()->SetParent(spot, true);
        }
    });
    float s = 0;
    float d = 0;
    for (size_t i = 0; i < half; ++i) {
        Transform* left = deck[i]->transform();
        TweenHandle landing = Tweens::MoveTo(left, spot, {s, s, 0}, kRiffleMoveDuration).SetDelay(d);
        // Moved once, in the last pair.
        if (i + 1 == half) landing.OnComplete(std::move(shuffleEnded));  // NOLINT(bugprone-use-after-move)
        Add(shuffle, landing, i == 0);
        shuffle.Join(Tweens::RotateTo(left, spot, kRiffleRotateDuration).SetDelay(d));
        s += step;
        d += kRifflePairGap;
        Transform* right = deck[half + i]->transform();
        shuffle.Join(Tweens::MoveTo(right, spot, {s, s, 0}, kRiffleMoveDuration).SetDelay(d).OnComplete(&PlayDealSound));
        shuffle.Join(Tweens::RotateTo(right, spot, kRiffleRotateDuration).SetDelay(d));
        s += step;
        d += handToInitPositionDelay;
    }
}
