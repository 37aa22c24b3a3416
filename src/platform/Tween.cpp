/*
 * Animates transforms and float values over time and runs callbacks, alone or chained in
 * sequences. A new tween is registered in an active list, and from the next frame on Update steps
 * it, or moves it to a sleeping heap while its delay lasts. A tween claimed by a sequence leaves
 * the list and is stepped by that sequence, which hands the time left over from one step to the
 * next. Targets are watched through life tokens, so a tween whose target has gone is killed
 * without its completion callback. Handles share the core with these containers, and killing only
 * marks it for later removal.
 */
#include "Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "DebugCheck.h"
#include "Engine.h"
#include "EngineInternal.h"
#include "SceneObject.h"
#include "Transform.h"
#include "Ui.h"

float Evaluate(Ease ease, float t) {
    // Progress is clamped, so the curves hold their end values when time falls before the start or
    // runs past the end.
    t = glm::clamp(t, 0.0f, 1.0f);
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
        case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
        case Ease::OutCubic: return 1 - (1 - t) * (1 - t) * (1 - t);
        // Overshoots before settling: t = 0.5 gives about 1.09, and t = 1 gives exactly 1.
        case Ease::OutBack: {
            const float c1 = 1.70158f, c3 = c1 + 1;
            return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
        }
    }
    return t;
}

// One tween or sequence. Time is carried over between steps so chains do not drift.
class TweenCore {
public:
    virtual ~TweenCore() = default;
    double duration = 0;
    double delay = 0;
    Ease ease = Ease::OutQuad;
    // Negative means endless. A sequence counts this down as it finishes its rounds.
    int loops = 1;
    std::function<void()> onStart;
    std::function<void()> onComplete;
    // Tells a tween without a target from one whose target died, as an empty weak pointer also
    // reads as expired.
    bool hasTarget = false;
    std::weak_ptr<const void> targetLife;
    const SceneObject* targetObject = nullptr;
    bool hasLink = false;
    std::weak_ptr<const void> linkLife;
    // Counts from creation and includes the delay, so the position in the motion is elapsed minus
    // delay.
    double elapsed = 0;
    bool started = false;
    bool complete = false;
    bool killed = false;
    // Set once a sequence or group steps this core; Update then neither steps it nor keeps it in
    // the active list.
    bool inSequence = false;
    // True while the core waits in the heap, which lets Update drop it from the active list.
    bool dormant = false;
    int createdFrame = 0;
    double createdTime = 0;

    // The life token and the object may belong to different things: a float tween watches its
    // component but takes visibility from the object that owns it.
    void SetTarget(const Object* target, const SceneObject* object) {
        hasTarget = true;
        targetLife = target->LifeToken();
        targetObject = object;
    }
    virtual bool TargetsAlive() const {
        if (hasTarget && targetLife.expired()) return false;
        if (hasLink && linkLife.expired()) return false;
        return true;
    }
    bool Finished() const { return complete || killed; }
    // Three loops of 0.5 seconds give 1.5; the delay is not included and is waited out once,
    // before the first loop.
    double LoopsTotal() const { return loops < 0 ? std::numeric_limits<double>::infinity() : duration * loops; }
    // Time from now to the next start or end; infinity when none.
    virtual double Remaining() const {
        if (Finished()) return std::numeric_limits<double>::infinity();
        if (!started) return std::max(0.0, delay - elapsed);
        // A started endless loop never calls back again: nothing to wake up for.
        if (loops < 0) return std::numeric_limits<double>::infinity();
        return std::max(0.0, delay + LoopsTotal() - elapsed);
    }
    virtual bool HasPendingCallbacks() const { return onStart != nullptr || onComplete != nullptr; }
    // The raw object pointer is followed only after the life token shows that the target still
    // exists.
    virtual bool Visible() const { return targetObject && !targetLife.expired() && targetObject->activeInHierarchy(); }

    // Advances by dt; returns the time left over after completing.
    virtual double Step(double dt) {
        // A finished core uses no time and gives all of it back.
        if (Finished()) return dt;
        if (!TargetsAlive()) {
            killed = true;
            return 0;
        }
        elapsed += dt;
        if (!started) {
            // The tolerance keeps rounding in the summed frame times from costing an extra frame
            // at the boundary.
            if (elapsed + kTimeEpsilon < delay) return 0;
            started = true;
            // Start values are read now rather than at creation, so a delayed or chained tween
            // begins from where its target is by then.
            Startup();
            if (onStart) onStart();
            // The start callback may have killed this tween through its handle.
            if (Finished()) return 0;
        }
        const double local = elapsed - delay;
        if (loops < 0) {
            // The remainder restarts the curve each round. A zero duration has no position to
            // compute, so nothing is applied.
            if (duration > 0) Apply(Evaluate(ease, static_cast<float>(std::fmod(local, duration) / duration)));
            return 0;
        }
        const double total = LoopsTotal();
        if (local + kTimeEpsilon >= total) {
            // Lands exactly on the end value, however far the frame overshot it.
            Apply(1.0f);
            complete = true;
            // Moved out so that it runs once and its captures are freed after the call. The tween
            // already counts as complete while it runs.
            auto fn = std::move(onComplete);
            onComplete = nullptr;
            if (fn && TargetsAlive()) fn();
            // With a duration of 0.5 and 0.6 seconds elapsed, 0.1 is returned for the next step of
            // a sequence.
            return std::max(0.0, local - total);
        }
        // With a duration of 2 and 3 loops, local time 5 leaves a remainder of 1, which is
        // progress 0.5 in the third loop.
        const double inLoop = duration > 0 ? std::fmod(local, duration) / duration : 1.0;
        Apply(Evaluate(ease, static_cast<float>(inLoop)));
        return 0;
    }
    // Starts over for another loop of a sequence (start values kept).
    virtual void Rewind() {
        // The started flag stays set, so Startup and the start callback do not run again, and a
        // delay is waited out anew with the start value applied.
        elapsed = 0;
        complete = false;
    }

protected:
    virtual void Startup() {}
    virtual void Apply(float) {}
};

namespace {
std::vector<std::shared_ptr<TweenCore>>& Active() {
    static std::vector<std::shared_ptr<TweenCore>> active;
    return active;
}

// Tweens still waiting out their delay sleep in a heap by wake time, so a frame
// costs nothing for them and fast-forward finds the next one at once.
struct Sleeper {
    double wakeAt;
    std::shared_ptr<TweenCore> core;
    // Used through std::greater, this puts the earliest wake time on top of the heap, where the
    // default order would put the latest.
    bool operator>(const Sleeper& o) const { return wakeAt > o.wakeAt; }
};
std::priority_queue<Sleeper, std::vector<Sleeper>, std::greater<>>& Dormant() {
    static std::priority_queue<Sleeper, std::vector<Sleeper>, std::greater<>> heap;
    return heap;
}

TweenHandle Register(std::shared_ptr<TweenCore> core, double duration) {
    core->duration = duration;
    // Update skips a core until a later frame, which leaves the caller time to set its delay and
    // callbacks or add it to a sequence.
    core->createdFrame = Engine::FrameCount();
    core->createdTime = Engine::Time();
    Active().push_back(core);
    return TweenHandle(std::move(core));
}

// Moves due sleepers back to the active list, their elapsed time set so that this
// frame's step brings them to the present.
void WakeSleepers(double now, double dt) {
    auto& heap = Dormant();
    while (!heap.empty() && heap.top().wakeAt <= now + kTimeEpsilon) {
        auto core = heap.top().core;
        heap.pop();
        core->dormant = false;
        // Killing does not search the heap, so a killed sleeper is discarded when it comes due.
        if (core->Finished()) continue;
        // Created at 10 with a delay of 3 and woken at 13.1 by a frame of 0.1, it gets 3.0 here;
        // the step adds 0.1, which puts it 0.1 into its motion.
        core->elapsed = (now - core->createdTime) - dt;
        Active().push_back(core);
    }
}

class SequenceCore : public TweenCore {
public:
    std::vector<std::shared_ptr<TweenCore>> steps;
    size_t current = 0;

    // Covers the steps as well, and so decides whether the completion callback may run. Step
    // itself tests only the sequence's own link, so a dead target further on does not stop the
    // earlier steps.
    bool TargetsAlive() const override {
        if (!TweenCore::TargetsAlive()) return false;
        for (const auto& s : steps)
            if (!s->TargetsAlive()) return false;
        return true;
    }
    bool Visible() const override {
        for (const auto& s : steps)
            if (!s->Finished() && s->Visible()) return true;
        return false;
    }
    double Remaining() const override {
        if (Finished()) return std::numeric_limits<double>::infinity();
        if (!started || steps.empty()) return std::max(0.0, delay - elapsed);
        // An endless sequence without callbacks has no moment worth waking up for; one with
        // callbacks still reports its current step.
        if (loops < 0 && !StepsHaveCallbacks()) return std::numeric_limits<double>::infinity();
        // Steps run one after another, so nothing later can come before the current step's
        // boundary.
        if (current < steps.size()) return steps[current]->Remaining();
        return 0;
    }
    bool StepsHaveCallbacks() const {
        for (const auto& s : steps)
            if (s->HasPendingCallbacks()) return true;
        return false;
    }
    // Each step checks its own targets when it plays; one that dies ends the sequence.
    double Step(double dt) override {
        if (Finished()) return dt;
        if (!TweenCore::TargetsAlive()) {
            killed = true;
            return 0;
        }
        double left = dt;
        if (!started) {
            elapsed += dt;
            if (elapsed + kTimeEpsilon < delay) return 0;
            started = true;
            // Only the time past the delay reaches the steps: a delay of 1 passed at 1.05 leaves
            // 0.05.
            left = elapsed - delay;
            if (onStart) onStart();
        }
        // One frame may cross several steps: with 0.5 left and two steps of 0.2, the third step
        // receives 0.1.
        while (!Finished()) {
            if (current < steps.size()) {
                left = steps[current]->Step(left);
                if (steps[current]->killed) killed = true;
                // An unfinished step has used up the time. A callback may also have killed the
                // sequence during the step.
                if (killed || !steps[current]->complete) return 0;
                ++current;
                continue;
            }
            if (--loops != 0) {  // another round (negative loops never reach 0)
                // Rewound steps keep their start values, so each round replays the same motion.
                // Their own completion callbacks were moved out in the first round and do not fire
                // again.
                for (auto& s : steps) s->Rewind();
                current = 0;
                // Without steps no time is used up, so an endless sequence would spin here;
                // leaving limits it to one round per call.
                if (steps.empty()) return 0;
                continue;
            }
            complete = true;
            auto fn = std::move(onComplete);
            onComplete = nullptr;
            if (fn && TargetsAlive()) fn();
        }
        return left;
    }
};

// A sequence step that calls a function and takes no time (again on each loop).
class CallbackCore : public TweenCore {
public:
    std::function<void()> fn;

    bool HasPendingCallbacks() const override { return true; }
    double Step(double dt) override {
        if (Finished()) return dt;
        if (!TargetsAlive()) {
            killed = true;
            return 0;
        }
        // Marked complete before the call, so the function already sees the step as done.
        started = complete = true;
        if (fn) fn();
        // No time was used, so the next step gets the whole remainder in the same frame.
        return dt;
    }
};

// Steps played at once inside a sequence; done when all are. A step's left-over
// time is what remains after its longest member ended.
class GroupCore : public TweenCore {
public:
    std::vector<std::shared_ptr<TweenCore>> members;

    bool TargetsAlive() const override {
        if (!TweenCore::TargetsAlive()) return false;
        for (const auto& m : members)
            if (!m->TargetsAlive()) return false;
        return true;
    }
    bool Visible() const override {
        for (const auto& m : members)
            if (!m->Finished() && m->Visible()) return true;
        return false;
    }
    bool HasPendingCallbacks() const override {
        for (const auto& m : members)
            if (m->HasPendingCallbacks()) return true;
        return false;
    }
    double Remaining() const override {
        // The group's next event is the earliest among its unfinished members.
        double best = std::numeric_limits<double>::infinity();
        for (const auto& m : members)
            if (!m->Finished()) best = std::min(best, m->Remaining());
        return best;
    }
    double Step(double dt) override {
        if (Finished()) return dt;
        // Only the group's own link is tested here, as each member tests its targets in its own
        // step.
        if (!TweenCore::TargetsAlive()) {
            killed = true;
            return 0;
        }
        started = true;
        double left = dt;
        bool allDone = true;
        for (auto& m : members) {
            // Skipping finished members keeps their returned time out of the minimum and their end
            // values from being applied again.
            if (m->complete) continue;
            // Members of 1 and 1.5 seconds stepped by 2 give back 1 and 0.5; the smaller value is
            // the time after the longest one ended.
            left = std::min(left, m->Step(dt));
            if (m->killed) killed = true;
            // One dead member ends the group, and the enclosing sequence then sees the killed flag
            // and ends as well.
            if (killed) return 0;
            allDone = allDone && m->complete;
        }
        if (!allDone) return 0;
        complete = true;
        return left;
    }
    void Rewind() override {
        TweenCore::Rewind();
        // Members hold their own elapsed time and completion flag, so resetting the group alone
        // would leave them finished.
        for (auto& m : members) m->Rewind();
    }
};

class TransformTween : public TweenCore {
public:
    enum Kind { Move, LocalMove, Rotate, LocalRotate, Scale } kind;
    Transform* target;
    Vec3 to;
    Vec3 from{0};
    // Angle change used by the two rotation kinds, which add a share of it to the start angles
    // instead of blending towards the end value.
    Vec3 delta{0};
    // With a spot, `to` is taken from it at the start (plus `to` as an offset for a
    // move); with relative (moves and scales), `to` is added to the start value.
    const Transform* spot = nullptr;
    std::weak_ptr<const void> spotLife;
    bool relative = false;
    TransformTween(Kind k, Transform* t, Vec3 end) : kind(k), target(t), to(end) { SetTarget(t->gameObject(), t->gameObject()); }
    // The spot must not be null. Its life token is kept because the spot is read only when the
    // tween starts, by which time it may be gone.
    void SetSpot(const Transform* s) {
        spot = s;
        spotLife = s->gameObject()->LifeToken();
    }
    bool TargetsAlive() const override {
        if (spot && spotLife.expired()) return false;
        return TweenCore::TargetsAlive();
    }

protected:
    void Startup() override {
        // Reads the spot's placement at this moment; later movement of the spot is not followed.
        // Running this twice would add the offset twice, which Rewind avoids by keeping the
        // started flag.
        if (spot) to = kind == Rotate ? spot->eulerAngles() : spot->position() + to;
        switch (kind) {
            case Move: from = target->position(); break;
            case LocalMove: from = target->localPosition(); break;
            case Scale: from = target->localScale(); break;
            case Rotate:
            case LocalRotate:
                from = kind == Rotate ? target->eulerAngles() : target->localEulerAngles();
                delta = {DeltaDegrees(from.x, to.x), DeltaDegrees(from.y, to.y), DeltaDegrees(from.z, to.z)};
                break;
        }
        if (relative) to = from + to;  // moves and scales only
    }
    void Apply(float e) override {
        switch (kind) {
            case Move: target->SetPosition(glm::mix(from, to, e)); break;
            case LocalMove: target->SetLocalPosition(glm::mix(from, to, e)); break;
            case Scale: target->SetLocalScale(glm::mix(from, to, e)); break;
            // With an overshooting ease, e passes 1 and the angle swings beyond the end before it
            // returns.
            case Rotate: target->SetEulerAngles(from + delta * e); break;
            case LocalRotate: target->SetLocalEulerAngles(from + delta * e); break;
        }
    }
};

class FloatTween : public TweenCore {
public:
    std::function<float()> get;
    std::function<void(float)> set;
    float to;
    float from = 0;
    FloatTween(const Component* c, std::function<float()> g, std::function<void(float)> s, float end)
        : get(std::move(g)), set(std::move(s)), to(end) {
        // Watching the component's life protects the raw pointer that the getter and setter
        // capture.
        SetTarget(c, c->gameObject());
    }

protected:
    void Startup() override { from = get(); }
    void Apply(float e) override { set(from + (to - from) * e); }
};
}  // namespace

TweenHandle& TweenHandle::SetDelay(double seconds) {
    if (core) core->delay = seconds;
    return *this;
}
TweenHandle& TweenHandle::SetEase(Ease ease) {
    if (core) core->ease = ease;
    return *this;
}
TweenHandle& TweenHandle::SetLoops(int loops) {
    // Zero is taken as one loop, because a sequence decrements before testing for zero and would
    // otherwise run on without end.
    if (core) core->loops = loops == 0 ? 1 : loops;
    return *this;
}
TweenHandle& TweenHandle::OnStart(std::function<void()> fn) {
    if (core) core->onStart = std::move(fn);
    return *this;
}
TweenHandle& TweenHandle::OnComplete(std::function<void()> fn) {
    if (core) core->onComplete = std::move(fn);
    return *this;
}
TweenHandle& TweenHandle::SetLink(const Object* owner) {
    // A null owner leaves the present link unchanged instead of tying the tween to nothing.
    if (core && owner) {
        core->hasLink = true;
        core->linkLife = owner->LifeToken();
    }
    return *this;
}
void TweenHandle::Kill() {
    // The core stays in its container until Update or the heap discards it, and the completion
    // callback is not called.
    if (core) core->killed = true;
}
bool TweenHandle::IsActive() const { return core && !core->Finished(); }
bool TweenHandle::IsPlaying() const { return IsActive() && core->started; }
bool TweenHandle::IsComplete() const { return core && core->complete; }

// The duration of 0 is not used by a sequence, whose length comes from its steps.
TweenSequence::TweenSequence() : handle(Register(std::make_shared<SequenceCore>(), 0)) {}
TweenSequence::TweenSequence(const Object* owner) : TweenSequence() { handle.SetLink(owner); }

namespace {
// The sequence's core, or null (after an assertion in debug builds) once it has started.
SequenceCore* Unstarted(const TweenHandle& handle) {
    // The cast relies on the handle having been made by the TweenSequence constructor, which
    // registers a SequenceCore.
    auto* seq = static_cast<SequenceCore*>(handle.Core().get());
    CB_DEBUG_CHECK(!seq->started && !seq->Finished(), "can't append to a sequence that has started or played");
    return seq->started || seq->Finished() ? nullptr : seq;
}
// The tween's core, claimed for a sequence, or null (after an assertion) if it can't join one.
std::shared_ptr<TweenCore> Claim(const TweenHandle& tween) {
    auto core = tween.Core();
    CB_DEBUG_CHECK(core, "can't append an empty tween handle");
    if (!core) return nullptr;
    CB_DEBUG_CHECK(!core->started && !core->Finished(), "can't append a tween that has started");
    CB_DEBUG_CHECK(!core->inSequence, "can't append a tween that already belongs to a sequence");
    // The checks above report misuse; this test is what refuses the tween, so that no core is
    // stepped by two owners or joined halfway through.
    if (core->inSequence || core->started || core->Finished()) return nullptr;
    core->inSequence = true;
    return core;
}
}  // namespace

TweenSequence& TweenSequence::Append(const TweenHandle& tween) {
    // The sequence is tested before the tween is claimed: a claimed tween that was then not added
    // would be skipped by Update and not play at all.
    if (SequenceCore* seq = Unstarted(handle))
        if (auto core = Claim(tween)) seq->steps.push_back(std::move(core));
    return *this;
}
TweenSequence& TweenSequence::Join(const TweenHandle& tween) {
    SequenceCore* seq = Unstarted(handle);
    if (!seq) return *this;
    auto core = Claim(tween);
    if (!core) return *this;
    // With nothing to run beside, the first Join acts like Append.
    if (seq->steps.empty()) {
        seq->steps.push_back(std::move(core));
        return *this;
    }
    auto group = std::dynamic_pointer_cast<GroupCore>(seq->steps.back());
    // The last step is wrapped in a group on the first Join: Append a, Join b gives one step
    // holding a and b, and a further Join c adds to the same group.
    if (!group) {
        group = std::make_shared<GroupCore>();
        group->inSequence = true;
        group->members.push_back(seq->steps.back());
        seq->steps.back() = group;
    }
    group->members.push_back(std::move(core));
    return *this;
}
TweenSequence& TweenSequence::AppendInterval(double seconds) {
    if (SequenceCore* seq = Unstarted(handle)) {
        // A plain core has no target and applies nothing, so it only lets its duration pass. It is
        // not registered, as the sequence alone steps it.
        auto gap = std::make_shared<TweenCore>();
        gap->duration = seconds;
        gap->inSequence = true;
        seq->steps.push_back(std::move(gap));
    }
    return *this;
}
TweenSequence& TweenSequence::AppendCallback(std::function<void()> fn) {
    if (SequenceCore* seq = Unstarted(handle)) {
        auto call = std::make_shared<CallbackCore>();
        call->inSequence = true;
        call->fn = std::move(fn);
        seq->steps.push_back(std::move(call));
    }
    return *this;
}
TweenSequence& TweenSequence::SetDelay(double seconds) {
    handle.SetDelay(seconds);
    return *this;
}
TweenSequence& TweenSequence::SetLoops(int loops) {
    handle.SetLoops(loops);
    return *this;
}
TweenSequence& TweenSequence::OnComplete(std::function<void()> fn) {
    handle.OnComplete(std::move(fn));
    return *this;
}
TweenSequence& TweenSequence::SetLink(const Object* owner) {
    handle.SetLink(owner);
    return *this;
}
void TweenSequence::Kill() { handle.Kill(); }
bool TweenSequence::IsActive() const { return handle.IsActive(); }

namespace Tweens {
TweenHandle Move(Transform* t, Vec3 to, double d) {
    return Register(std::make_shared<TransformTween>(TransformTween::Move, t, to), d);
}
TweenHandle LocalMove(Transform* t, Vec3 to, double d) {
    return Register(std::make_shared<TransformTween>(TransformTween::LocalMove, t, to), d);
}
TweenHandle Rotate(Transform* t, Vec3 to, double d) {
    return Register(std::make_shared<TransformTween>(TransformTween::Rotate, t, to), d);
}
TweenHandle LocalRotate(Transform* t, Vec3 to, double d) {
    return Register(std::make_shared<TransformTween>(TransformTween::LocalRotate, t, to), d);
}
TweenHandle Scale(Transform* t, Vec3 to, double d) {
    return Register(std::make_shared<TransformTween>(TransformTween::Scale, t, to), d);
}
TweenHandle MoveTo(Transform* t, const Transform* spot, Vec3 offset, double d) {
    // The offset travels as the end value until the start, when the spot's position is added: a
    // spot at (1, 2, 0) with offset (0, 1, 0) leads to (1, 3, 0).
    auto core = std::make_shared<TransformTween>(TransformTween::Move, t, offset);
    core->SetSpot(spot);
    return Register(std::move(core), d);
}
TweenHandle RotateTo(Transform* t, const Transform* spot, double d) {
    auto core = std::make_shared<TransformTween>(TransformTween::Rotate, t, Vec3{0});
    core->SetSpot(spot);
    return Register(std::move(core), d);
}
TweenHandle ScaleBy(Transform* t, Vec3 delta, double d) {
    auto core = std::make_shared<TransformTween>(TransformTween::Scale, t, delta);
    // The change is added, not multiplied: a scale of 1 with a delta of 0.2 ends at 1.2.
    core->relative = true;
    return Register(std::move(core), d);
}
TweenHandle Fade(CanvasGroup* g, float to, double d) {
    return Register(std::make_shared<FloatTween>(
                        g, [g] { return g->alpha; }, [g](float v) { g->alpha = v; }, to),
                    d);
}
TweenHandle AnchorPosY(RectTransform* r, float to, double d) {
    return Register(std::make_shared<FloatTween>(
                        r, [r] { return r->anchoredPosition.y; }, [r](float v) { r->anchoredPosition.y = v; }, to),
                    d);
}
TweenHandle Delay(double seconds, std::function<void()> fn, const Object* link) {
    // An empty sequence completes as soon as its delay has passed, which makes it a timer. If the
    // linked object is gone by then, the function is not called.
    TweenSequence seq;
    seq.SetDelay(seconds).OnComplete(std::move(fn));
    if (link) seq.SetLink(link);
    return seq.Handle();
}

void Update(double dt) {
    auto& active = Active();
    const int frame = Engine::FrameCount();
    const double now = Engine::Time();
    // Woken tweens join the list before its size is taken, so they are stepped in this same frame.
    WakeSleepers(now, dt);
    // Callbacks may add tweens during the loop; those beyond this count wait for the next frame.
    const size_t count = active.size();
    for (size_t i = 0; i < count; ++i) {
        // The copy keeps the core alive and reachable even if a callback adds a tween and the list
        // moves its storage.
        auto core = active[i];
        if (core->inSequence || core->Finished() || core->createdFrame >= frame) continue;
        if (!core->started && (now - core->createdTime) + kTimeEpsilon < core->delay) {
            core->dormant = true;
            // The wake time is absolute: created at 10 with a delay of 3, the tween sleeps until
            // 13.
            Dormant().push({core->createdTime + core->delay, core});
            continue;
        }
        core->Step(dt);
    }
    // Removal waits until after the loop so that the indexes stay valid. Claimed and sleeping
    // cores live on in their sequence or the heap.
    std::erase_if(active, [](const auto& c) { return c->inSequence || c->Finished() || c->dormant; });
}

void KillAll() {
    // Marked before they are dropped, so handles still held elsewhere report them as inactive.
    for (auto& c : Active()) c->killed = true;
    Active().clear();
    auto& heap = Dormant();
    while (!heap.empty()) {
        heap.top().core->killed = true;
        heap.pop();
    }
}

int ActiveCount() { return static_cast<int>(Active().size() + Dormant().size()); }

// Gives the absolute time of the next start or end, or infinity when there is none to wait for.
double NextBoundary(double now) {
    double best = std::numeric_limits<double>::infinity();
    // Killed sleepers are dropped lazily here.
    auto& heap = Dormant();
    while (!heap.empty() && heap.top().core->Finished()) heap.pop();
    if (!heap.empty()) best = heap.top().wakeAt;
    for (const auto& c : Active()) {
        // A claimed step is counted through its sequence, as its own remaining time starts only
        // when its turn comes.
        if (c->inSequence || c->Finished()) continue;
        best = std::min(best, now + c->Remaining());
    }
    return best;
}

bool AnyVisible() {
    // Sleepers are left out, since they change nothing on screen before their delay ends.
    for (const auto& c : Active())
        if (!c->inSequence && !c->Finished() && c->Visible()) return true;
    return false;
}
}  // namespace Tweens
