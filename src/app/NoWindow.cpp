// The window entry point of a build without the SDL backend.
#include <iostream>

#include "Window.h"

int RunWindow(const WindowOptions&) {
    std::cerr << "callbreak: this build has no window (built without SDL); play headless with `callbreak sim`.\n";
    return 2;
}
