#pragma once
#include <string>
#include <vector>

#include "MathTypes.h"

enum class KeyCode {
    Escape, Return, Space, Backspace, F12, Other,
    Left, Right, Up, Down,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
};

// The key of a browser page's key number (web/page.js: 1 Escape, 2 Enter, 3 Space,
// 4 Backspace, 5 F12, 6..9 the arrows left, right, up, down, 10..19 the digits 0..9),
// or Other.
KeyCode KeyOfPageNumber(int number);

// Pointer (mouse and touch), and keys. Events arrive from the host or as
// synthetic input through the same calls; they belong to the next frame that
// runs, and the "this frame" queries answer for that frame.
class Input {
public:
    // Screen position of the pointer in pixels, origin top-left.
    static Vec2 mousePosition();
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static bool GetMouseButton(int button);
    static bool GetKeyDown(KeyCode key);
    // True while the pointer is a mouse that hovers: a mouse move sets it, a touch
    // clears it (also moves while a touch is held), so touch-only input never hovers.
    static bool IsMouseHovering();

    // Host and synthetic input.
    static void PointerMove(Vec2 screen, bool isTouch = false);
    static void PointerDown(Vec2 screen, bool isTouch = false);
    static void PointerUp(Vec2 screen, bool isTouch = false);
    static void KeyDown(KeyCode key);
    static bool HasQueuedEvents();

    // Frame loop: turns queued events into this frame's state / clears it.
    static void BeginFrame();
    static void EndFrame();
    static void Reset();

    struct PointerEvent { enum Kind { Move, Down, Up } kind; Vec2 position; };
    // The pointer events of this frame, in order (read by the UI system).
    static const std::vector<PointerEvent>& FrameEvents();
};
