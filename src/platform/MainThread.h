#pragma once
#include <functional>

// Work handed to the main thread from any thread; the frame loop drains it once
// per frame, in the order posted.
class MainThread {
public:
    static void Post(std::function<void()> work);
    // Runs everything posted so far; returns how many ran. Main thread only.
    static int Drain();
    static bool HasPending();
    static void Clear();
};
