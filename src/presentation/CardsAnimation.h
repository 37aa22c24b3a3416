#pragma once
#include <functional>
#include <vector>

#include "platform/Component.h"
#include "platform/MathTypes.h"
#include "platform/Tween.h"

class SceneObject;
class Transform;

// Moves card objects: the shuffle before every round (gather, split into two
// halves, riffle back card by card) and the small move/rotate/flip tweens the
// other animations are built from. Holds no game state.
class CardsAnimation : public Component {
public:
    // Where the deck gathers and is riffled back.
    Transform* initialCardsTransform = nullptr;
    // The spots of the left and right halves during the split.
    Transform* leftHandCardsTargetTransform = nullptr;
    Transform* rightHandCardsTargetTransform = nullptr;
    float deckToInitPositionDuration = 0.8f;
    float deckToInitRotationDuration = 0.8f;
    float handToInitPositionDelay = 0.6f;
    float shuffleCardsToHandDuration = 1;
    // Spacing factor of a stack; one stack step is a tenth of it.
    float cardYGapSize = 0.01f;

    // Moves the card in world space to targetPos + offset after delay; plays the deal
    // sound on completion when playSound (a completion set by the caller replaces it).
    TweenHandle MoveCardTo(SceneObject* card, Vec3 targetPos, Vec3 offset, float duration, float delay,
                           bool playSound);
    // Turns the card to the world Euler angles target, the shortest way.
    TweenHandle RotateCard(SceneObject* card, Vec3 target, float duration);
    // Turns the card to (90, 360, 270) when rotateXAxis, else to (180, 0, 0).
    TweenHandle FlipCard(SceneObject* card, float duration, bool rotateXAxis);
    // Plays the shuffle of the given cards as one sequence (the deck spot's children
    // end up riffled: first half and second half interleaved) and calls shuffleEnded
    // once when the last left card of the riffle lands.
    void ShuffleDeckAnim(std::vector<SceneObject*> deck, std::function<void()> shuffleEnded);

    float StackStep() const { return cardYGapSize / 10; }

private:
    static void PlayDealSound();
};
