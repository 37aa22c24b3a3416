/*
 * Runs two lists of timed work for components: coroutines that wait, and named callbacks due at a
 * given time. Both Update functions look for due entries, walk a copy of the list because the code
 * they run may add or stop entries, and erase the dead ones at the end. Stopping therefore marks
 * an entry dead and leaves it in the list until then.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "Component.h"
#include "Engine.h"
#include "EngineInternal.h"

void Wait::await_suspend(Routine::Handle h) const noexcept {
    // The frame is recorded as well as the time, so that Wait(0) resumes in a later frame and not
    // again in the same one.
    h.promise().wakeTime = Engine::Time() + seconds;
    h.promise().suspendedFrame = Engine::FrameCount();
}

namespace {
// running is set while the coroutine's body executes. Its frame must not be destroyed then, so
// stopRequested puts the end off until Resume gets control back.
struct RoutineEntry {
    const Component* owner;
    Routine::Handle handle;
    bool dead = false;
    bool running = false;
    bool stopRequested = false;
};
std::vector<std::shared_ptr<RoutineEntry>>& Entries() {
    static std::vector<std::shared_ptr<RoutineEntry>> entries;
    return entries;
}

void Finish(RoutineEntry& e) {
    if (e.dead) return;
    // Marked dead before the destroy, because destroying the frame runs the destructors of its
    // locals, which may call back into this list.
    e.dead = true;
    if (e.handle) e.handle.destroy();
    e.handle = {};
}

void Resume(const std::shared_ptr<RoutineEntry>& e) {
    e->running = true;
    e->handle.resume();
    e->running = false;
    // A finished routine stays suspended at its end, so its frame has to be destroyed here.
    if (e->stopRequested || e->handle.done()) Finish(*e);
}

void Compact() {
    std::erase_if(Entries(), [](const auto& e) { return e->dead; });
}
}  // namespace

namespace Routines {
void Start(Component* owner, Routine::Handle handle) {
    auto entry = std::make_shared<RoutineEntry>(RoutineEntry{owner, handle});
    Entries().push_back(entry);
    // Routines are created suspended, so this runs the body up to its first wait before Start
    // returns.
    Resume(entry);
}

void StopOwner(const Component* owner) {
    for (auto& e : Entries())
        if (e->owner == owner && !e->dead) {
            // A routine that stops its own owner ends at its next wait, not mid-body.
            if (e->running) e->stopRequested = true;
            else Finish(*e);
        }
}

void Update(double now, int frame) {
    auto due = [now, frame](const std::shared_ptr<RoutineEntry>& e) {
        if (e->dead) return false;
        const auto& p = e->handle.promise();
        // Due means suspended before this frame and wake time reached; kTimeEpsilon keeps a
        // rounding error from costing an extra frame.
        return !(p.suspendedFrame >= frame || now + kTimeEpsilon < p.wakeTime);
    };
    // Most frames wake nothing: no copy of the list then.
    if (std::any_of(Entries().begin(), Entries().end(), due)) {
        const auto snapshot = Entries();
        // Tested again, as a routine resumed earlier in this pass may have stopped this one.
        for (const auto& e : snapshot)
            if (due(e)) Resume(e);
    }
    Compact();
}

std::optional<double> NextWake() {
    std::optional<double> next;
    for (const auto& e : Entries()) {
        if (e->dead) continue;
        const double t = e->handle.promise().wakeTime;
        if (!next || t < *next) next = t;
    }
    return next;
}

void Clear() {
    for (auto& e : Entries()) Finish(*e);
    Entries().clear();
}
}  // namespace Routines

namespace {
struct InvokeEntry {
    const Component* owner;
    std::string name;
    double due;
    std::function<void()> fn;
    bool dead = false;
};
std::vector<std::shared_ptr<InvokeEntry>>& Calls() {
    static std::vector<std::shared_ptr<InvokeEntry>> calls;
    return calls;
}
}  // namespace

namespace Invokes {
void Add(Component* owner, const std::string& name, double due, std::function<void()> fn) {
    Calls().push_back(std::make_shared<InvokeEntry>(InvokeEntry{owner, name, due, std::move(fn)}));
}

void Cancel(const Component* owner, const std::string& name) {
    for (auto& c : Calls())
        if (c->owner == owner && c->name == name) c->dead = true;
}

bool Has(const Component* owner, const std::string& name) {
    for (auto& c : Calls())
        if (!c->dead && c->owner == owner && c->name == name) return true;
    return false;
}

void RemoveOwner(const Component* owner) {
    for (auto& c : Calls())
        if (c->owner == owner) c->dead = true;
}

void Update(double now) {
    auto due = [now](const std::shared_ptr<InvokeEntry>& c) { return !c->dead && !(now + kTimeEpsilon < c->due); };
    // Most frames call nothing: no copy of the list then.
    if (std::any_of(Calls().begin(), Calls().end(), due)) {
        const auto snapshot = Calls();
        // Due calls run in the order they were added, not by due time.
        for (const auto& c : snapshot) {
            if (!due(c)) continue;
            // Marked dead before the call, so fn can add the same name again and Has does not
            // count the call now running.
            c->dead = true;
            auto fn = std::move(c->fn);
            if (fn) fn();
        }
    }
    std::erase_if(Calls(), [](const auto& c) { return c->dead; });
}

std::optional<double> Next() {
    std::optional<double> next;
    for (const auto& c : Calls())
        if (!c->dead && (!next || c->due < *next)) next = c->due;
    return next;
}

void Clear() { Calls().clear(); }
}  // namespace Invokes
