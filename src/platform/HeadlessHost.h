#pragma once
#include <functional>

// Drives the engine without a window: a virtual clock stepped per frame, with
// fast-forward straight to the next scheduled thing. Deterministic for a seed.
class HeadlessHost {
public:
    explicit HeadlessHost(double frameDt = 1.0 / 60.0);

    // One frame of the given length (frameDt when omitted).
    void Step(double dt = -1);
    // One frame that jumps to the next scheduled time (at least minDt, at most
    // maxDt ahead). Returns false when nothing is scheduled and nothing is pending.
    bool FastForward(double maxDt = 1.0);
    // Frames until `seconds` of engine time have passed, fast-forwarding.
    void RunFor(double seconds);
    // Fast-forwards until pred() holds; false if maxSeconds pass first.
    bool RunUntil(const std::function<bool()>& pred, double maxSeconds);
    int Frames() const { return frames; }

    double frameDt;
    double minDt = 0.001;

private:
    int frames = 0;
};
