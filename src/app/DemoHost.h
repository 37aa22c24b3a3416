#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "platform/MathTypes.h"

// What the demo needs of the host it plays in (the window, the browser page): frame
// hooks, input that takes the host's real input path, stage pictures and timings.
class DemoHost {
public:
    virtual ~DemoHost() = default;
    // Called before each frame, and after each frame is drawn.
    virtual void SetBeforeFrame(std::function<void()> fn) = 0;
    virtual void SetAfterDraw(std::function<void()> fn) = 0;
    // A press or release of the primary pointer at a screen pixel, as real host input.
    virtual void PushPointer(bool down, Vec2 pixel) = 0;
    // Escape, or the phone's back key (the browser's back gesture) when back is true.
    virtual void PushEscape(bool back) = 0;
    // True while pushed input has not reached the engine yet.
    virtual bool HasPendingInput() = 0;
    // Saves this frame's picture of a stage (a PNG file, or a picture the page's
    // driver takes); false when it could not.
    virtual bool SaveScreenshot(const std::string& stage, const std::filesystem::path& file) = 0;
    // Milliseconds of update and draw of the last frame.
    virtual double LastFrameCpuMs() const = 0;
    // CPU seconds this process used so far; negative when the host cannot tell.
    virtual double ProcessCpuSeconds() const = 0;
};
