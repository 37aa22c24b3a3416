/*
 * Runs engine frames with steps computed from the engine's own schedule instead of a real clock.
 * The loops also count host time spent paused, since the engine clock then stands still and could
 * not end them.
 */
#include "HeadlessHost.h"

#include <algorithm>

#include "Engine.h"

HeadlessHost::HeadlessHost(double dt) : frameDt(dt) {}

void HeadlessHost::Step(double dt) {
    Engine::Frame(dt < 0 ? frameDt : dt);
    ++frames;
}

bool HeadlessHost::FastForward(double maxDt) {
    if (Engine::IsPaused()) {  // the clock stands: frames of host time only
        Step();
        return true;
    }
    const auto next = Engine::NextScheduledTime();
    if (!next) return false;
    const double scale = Engine::TimeScale();
    // Raising maxDt to at least minDt keeps the clamp's bounds in order.
    const double dt = std::clamp(*next - Engine::Time(), minDt, std::max(maxDt, minDt));
    // Frame lengths are host seconds: a gap of 0.5 at scale 2 needs a step of 0.25.
    Step(scale == 1 ? dt : dt / scale);
    return true;
}

void HeadlessHost::RunFor(double seconds) {
    const double end = Engine::Time() + seconds;
    double paused = 0;  // host seconds spent paused count towards the span
    while (Engine::Time() + 1e-9 < end && paused + 1e-9 < seconds) {
        if (Engine::IsPaused()) {
            Step();
            paused += frameDt;
            continue;
        }
        const auto next = Engine::NextScheduledTime();
        double dt = next ? std::max(*next - Engine::Time(), minDt) : end - Engine::Time();
        dt = std::min(dt, end - Engine::Time());
        const double scale = Engine::TimeScale();
        // The floor keeps the clock moving when the remaining span is tiny.
        Step(scale == 1 ? std::max(dt, 1e-6) : std::max(dt, 1e-6) / scale);
    }
}

bool HeadlessHost::RunUntil(const std::function<bool()>& pred, double maxSeconds) {
    const double start = Engine::Time();
    double paused = 0;
    while (!pred()) {
        if (Engine::Time() - start + paused > maxSeconds) return false;
        if (Engine::IsPaused()) paused += frameDt;
        // With nothing scheduled, a plain step still moves the clock towards the limit.
        if (!FastForward()) Step();
    }
    return true;
}
