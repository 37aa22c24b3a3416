#include "HeadlessHost.h"

#include <algorithm>

#include "Engine.h"

HeadlessHost::HeadlessHost(double dt) : frameDt(dt) {}

void HeadlessHost::Step(double dt) {
    Engine::Frame(dt < 0 ? frameDt : dt);
    ++frames;
}

bool HeadlessHost::FastForward(double maxDt) {
    const auto next = Engine::NextScheduledTime();
    if (!next) return false;
    const double dt = std::clamp(*next - Engine::Time(), minDt, std::max(maxDt, minDt));
    Step(dt);
    return true;
}

void HeadlessHost::RunFor(double seconds) {
    const double end = Engine::Time() + seconds;
    while (Engine::Time() + 1e-9 < end) {
        const auto next = Engine::NextScheduledTime();
        double dt = next ? std::max(*next - Engine::Time(), minDt) : end - Engine::Time();
        dt = std::min(dt, end - Engine::Time());
        Step(std::max(dt, 1e-6));
    }
}

bool HeadlessHost::RunUntil(const std::function<bool()>& pred, double maxSeconds) {
    const double start = Engine::Time();
    while (!pred()) {
        if (Engine::Time() - start > maxSeconds) return false;
        if (!FastForward()) Step();
    }
    return true;
}
