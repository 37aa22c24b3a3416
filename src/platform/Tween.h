#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "MathTypes.h"
#include "Object.h"

class Transform;
class SceneObject;
class CanvasGroup;
class RectTransform;

enum class Ease { Linear, OutQuad, InQuad, InOutQuad, OutBack, OutCubic };
float Evaluate(Ease ease, float t);

class TweenCore;

// A running tween. Created tweens start by themselves (after their delay) unless
// appended to a sequence. One completion slot: setting it replaces the previous
// callback. A tween whose target is destroyed is killed without calling back.
class TweenHandle {
public:
    TweenHandle() = default;
    explicit TweenHandle(std::shared_ptr<TweenCore> core) : core(std::move(core)) {}

    TweenHandle& SetDelay(double seconds);
    TweenHandle& SetEase(Ease ease);
    // -1 loops forever; each loop restarts from the start value.
    TweenHandle& SetLoops(int loops);
    // Called once when the tween starts playing, after its delay.
    TweenHandle& OnStart(std::function<void()> fn);
    TweenHandle& OnComplete(std::function<void()> fn);
    // Ties the tween's life to an object: it is killed quietly when that goes.
    TweenHandle& SetLink(const Object* owner);
    void Kill();
    bool IsActive() const;
    bool IsPlaying() const;
    bool IsComplete() const;
    std::shared_ptr<TweenCore> Core() const { return core; }

private:
    std::shared_ptr<TweenCore> core;
};

// A sequence of steps played one after the other, with a start delay and a
// completion callback; left-over time of a step carries into the next, so a chain
// does not drift. Steps are appended before the sequence starts (the frame after it
// is created); appending to a started or played sequence, or appending a tween that
// has started or already belongs to a sequence, is a contract breach (an assertion
// in debug builds, ignored otherwise). For a plain "call this later", use Tweens::Delay.
class TweenSequence {
public:
    TweenSequence();
    // A sequence linked to owner: killed quietly when owner is destroyed.
    explicit TweenSequence(const Object* owner);
    // Appends a tween as the next step.
    TweenSequence& Append(const TweenHandle& tween);
    // Plays a tween alongside the last appended step: the step ends when all of its
    // tweens have (a parallel group).
    TweenSequence& Join(const TweenHandle& tween);
    // A step that does nothing for seconds.
    TweenSequence& AppendInterval(double seconds);
    // A step that calls fn (taking no time).
    TweenSequence& AppendCallback(std::function<void()> fn);
    TweenSequence& SetDelay(double seconds);
    TweenSequence& SetLoops(int loops);
    TweenSequence& OnComplete(std::function<void()> fn);
    TweenSequence& SetLink(const Object* owner);
    void Kill();
    bool IsActive() const;
    TweenHandle Handle() const { return handle; }

private:
    TweenHandle handle;
};

// Tween factories. All move in the named space, over `duration` seconds, with the
// default ease out-quadratic; rotations take the shortest way on each Euler axis.
namespace Tweens {
TweenHandle Move(Transform* target, Vec3 worldTo, double duration);
TweenHandle LocalMove(Transform* target, Vec3 localTo, double duration);
TweenHandle Rotate(Transform* target, Vec3 worldEulerTo, double duration);
TweenHandle LocalRotate(Transform* target, Vec3 localEulerTo, double duration);
TweenHandle Scale(Transform* target, Vec3 localScaleTo, double duration);
// Ends read when the tween starts, so a chain's later steps follow where things are
// by then: spot's world position plus offset, spot's world Euler angles, and the
// local scale plus delta.
TweenHandle MoveTo(Transform* target, const Transform* spot, Vec3 offset, double duration);
TweenHandle RotateTo(Transform* target, const Transform* spot, double duration);
TweenHandle ScaleBy(Transform* target, Vec3 delta, double duration);
TweenHandle Fade(CanvasGroup* target, float alphaTo, double duration);
TweenHandle AnchorPosY(RectTransform* target, float yTo, double duration);
// Calls fn after the delay (no target; killed quietly when link, if given, goes):
// the one way to call something later.
TweenHandle Delay(double seconds, std::function<void()> fn, const Object* link = nullptr);

// Advances every tween by dt (called by the frame loop).
void Update(double dt);
void KillAll();
int ActiveCount();
// Engine time of the next start or end among running tweens.
double NextBoundary(double now);
bool AnyVisible();
}  // namespace Tweens
