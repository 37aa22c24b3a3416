#include "presentation/CardsAnimation.h"

#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "presentation/PlayingCardMechanics.h"
#include "shell/AudioManager.h"
#include "shell/UiAudioClips.h"

// A shuffle in progress: the private working list, the half size, the counters and
// the end callback, shared by the tween callbacks of one shuffle.
struct CardsAnimation::ShuffleState {
    std::vector<SceneObject*> deck;
    int halfLen = 0;
    int gatherCounter = 0;
    int rightHandCounter = 0;
    std::function<void()> shuffleEnded;
};

namespace {
constexpr float kRiffleMoveDuration = 0.2f;
constexpr float kRiffleRotateDuration = 0.1f;
constexpr float kRifflePairGap = 0.01f;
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
    auto state = std::make_shared<ShuffleState>();
    state->deck = std::move(deck);
    state->halfLen = static_cast<int>(state->deck.size()) / 2;
    state->gatherCounter = static_cast<int>(state->deck.size());
    state->shuffleEnded = std::move(shuffleEnded);
    const Vec3 spot = initialCardsTransform->position();
    const Vec3 angles = initialCardsTransform->eulerAngles();
    const float step = StackStep();
    for (size_t k = 0; k < state->deck.size(); ++k) {
        SceneObject* card = state->deck[k];
        const float lift = static_cast<float>(k) * step;
        MoveCardTo(card, spot, {lift, lift, 0}, deckToInitPositionDuration, 0, false)
            .OnComplete([this, state] { OnGatherLanded(state); })
            .SetLink(this);
        RotateCard(card, angles, deckToInitRotationDuration);
    }
}

void CardsAnimation::OnGatherLanded(const std::shared_ptr<ShuffleState>& state) {
    state->gatherCounter -= 1;
    if (state->gatherCounter <= 0) MoveCardsToLeftAndRightHand(state);
    PlayDealSound();
}

void CardsAnimation::MoveCardsToLeftAndRightHand(const std::shared_ptr<ShuffleState>& state) {
    state->rightHandCounter = 0;
    const float step = StackStep();
    const int count = static_cast<int>(state->deck.size());
    for (int a = 0; a < count; ++a) {
        SceneObject* card = state->deck[static_cast<size_t>(a)];
        const bool left = a < state->halfLen;
        Transform* hand = left ? leftHandCardsTargetTransform : rightHandCardsTargetTransform;
        const int height = left ? a : a - state->halfLen;
        card->transform()->SetParent(hand, true);
        TweenHandle move = MoveCardTo(card, hand->position(), {0, static_cast<float>(height) * step, 0},
                                      shuffleCardsToHandDuration, 0, true);
        if (!left) {
            move.OnComplete([this, state, count] {
                state->rightHandCounter += 1;
                if (state->rightHandCounter == count - state->halfLen) RegroupCardsFromHand(state);
            }).SetLink(this);
        }
        RotateCard(card, hand->eulerAngles(), shuffleCardsToHandDuration);
    }
}

// Moves the hand's earliest child under the gather spot and into the working list.
SceneObject* CardsAnimation::TakeRiffleCard(Transform* hand, const std::shared_ptr<ShuffleState>& state, float delay) {
    if (hand->childCount() == 0) return nullptr;
    SceneObject* card = hand->GetChild(0)->gameObject();
    card->transform()->SetParent(initialCardsTransform, true);
    state->deck.push_back(card);
    RotateCard(card, initialCardsTransform->eulerAngles(), kRiffleRotateDuration).SetDelay(delay);
    return card;
}

void CardsAnimation::RegroupCardsFromHand(const std::shared_ptr<ShuffleState>& state) {
    state->deck.clear();
    float s = 0;
    float d = 0;
    const float step = StackStep();
    const Vec3 spot = initialCardsTransform->position();
    for (int i = 0; i < state->halfLen; ++i) {
        if (SceneObject* card = TakeRiffleCard(leftHandCardsTargetTransform, state, d)) {
            MoveCardTo(card, spot, {s, s, 0}, kRiffleMoveDuration, d, true)
                .OnComplete([state, i] {
                    if (i == state->halfLen - 1 && state->shuffleEnded) state->shuffleEnded();
                })
                .SetLink(this);
        }
        s += step;
        d += kRifflePairGap;
        if (SceneObject* card = TakeRiffleCard(rightHandCardsTargetTransform, state, d))
            MoveCardTo(card, spot, {s, s, 0}, kRiffleMoveDuration, d, true);
        s += step;
        d += handToInitPositionDelay;
    }
}

void CardsAnimation::ColorCard() {
    if (PlayingCardMechanics* mechanics = PlayingCardMechanics::Instance.get())
        mechanics->ColorCard(cardObject, Color{0, 1, 1, 1});
}
