/*
 * Settles whether the window is drawn by SDL's software renderer. An explicit request decides
 * alone; Auto depends on the video driver and on which extensions the X server reports. The probe
 * of a live window and the decision are separate functions, so the decision itself needs no
 * display.
 */
#include "RendererChoice.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

std::optional<RendererKind> ParseRendererKind(std::string_view word) {
    if (word == "auto") return RendererKind::Auto;
    if (word == "opengl") return RendererKind::OpenGl;
    if (word == "software") return RendererKind::Software;
    return std::nullopt;
}

bool DirectRenderingFrom(const std::function<bool(const char*)>& hasExtension) {
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"})
        if (hasExtension(name)) return true;
    return false;
}

bool UseSoftwareRenderer(RendererKind asked, std::string_view videoDriver, bool directRendering) {
    switch (asked) {
        case RendererKind::Software: return true;
        case RendererKind::OpenGl: return false;
        case RendererKind::Auto: break;
    }
    // Auto on "x11" without direct rendering gives true; Auto on "wayland" gives false whatever
    // the flag says.
    return videoDriver == "x11" && !directRendering;
}

bool WindowDisplayRendersDirect(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks this version to know the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
    // SDL has loaded Xlib already; this only takes a reference to it.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return false;
    using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<QueryExtension>(dlsym(xlib, "XQueryExtension"));
    bool direct = false;
    if (query)
        direct = DirectRenderingFrom([&](const char* name) {
            int opcode = 0, event = 0, error = 0;
            return query(info.info.x11.display, name, &opcode, &event, &error) != 0;
        });
    // Drops only the reference taken above, and is reached even when the symbol was not found.
    dlclose(xlib);
    return direct;
}
