#pragma once
#include <functional>
#include <optional>
#include <string_view>

struct SDL_Window;

// Which SDL renderer draws the window.
enum class RendererKind {
    Auto,      // GL where the display renders GL on its own hardware, else software
    OpenGl,    // SDL's default accelerated renderer, whatever GL the system has
    Software,  // SDL's software renderer: no GL library is loaded at all
};

// "auto", "opengl" or "software"; nothing for any other word.
std::optional<RendererKind> ParseRendererKind(std::string_view word);

// True when an X display with these extensions lets a client render GL directly
// (DRI3 or DRI2 from Mesa's drivers, NV-GLX from NVIDIA's). Without any of them GL
// is indirect or Mesa's CPU rasteriser: far costlier than a software 2D renderer.
bool DirectRenderingFrom(const std::function<bool(const char*)>& hasExtension);

// Whether the window draws with SDL's software renderer. Auto keeps SDL's default
// on every video driver but X11, where it asks whether GL would be hardware drawn.
bool UseSoftwareRenderer(RendererKind asked, std::string_view videoDriver, bool directRendering);

// Asks the X server of an X11 window for its extensions (through SDL's own Xlib,
// without loading any GL); false for a window on any other video driver.
bool WindowDisplayRendersDirect(SDL_Window* window);
