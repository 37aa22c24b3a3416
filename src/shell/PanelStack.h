#pragma once
#include <functional>

class Component;

// The modal panels on screen, in the order they opened. The back key closes the
// topmost one the way its dismiss control does; a destroyed panel drops out.
class PanelStack {
public:
    // The panel opened (again: it moves to the top); back is its dismiss action.
    static void Opened(Component* panel, std::function<void()> back);
    static void Closed(const Component* panel);
    static bool IsOpen(const Component* panel);
    // True when a live panel is open.
    static bool AnyOpen();
    // Runs the topmost panel's dismiss action; false when none is open.
    static bool CloseTopmost();
    // The back key: a full-screen ad closes first, then the topmost panel; with
    // nothing open the scene's quit panel opens.
    static void BackKey();
};
