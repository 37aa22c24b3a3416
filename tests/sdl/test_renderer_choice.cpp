/*
 * Checks how the program picks between SDL's default renderer and software drawing, using tables
 * of made-up displays. Choose joins the two steps: the extension list decides whether direct
 * rendering is there, and that answer, the requested kind and the video driver decide the result.
 * No X server is contacted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/sdl/RendererChoice.h"

namespace {
bool Choose(RendererKind asked, const char* driver, const std::vector<std::string>& extensions) {
    // DirectRenderingFrom asks about extensions by name through this callback, so a plain list can
    // stand in for a display.
    const bool direct = DirectRenderingFrom([&](const char* name) {
        return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
    });
    return UseSoftwareRenderer(asked, driver, direct);
}
}  // namespace

TEST(RendererChoice, AutoDrawsInSoftwareOnlyOnAnXDisplayWithoutDirectRendering) {
    // Has GLX but no DRI2, DRI3 or NV- extension, so GLX alone must not count as direct rendering.
    const std::vector<std::string> xvfb{"GLX", "MIT-SHM", "RENDER", "Present", "XInputExtension"};
    const struct {
        const char* name;
        RendererKind asked;
        const char* driver;
        std::vector<std::string> extensions;
        bool software;
    } cases[] = {
        {"virtual X server (GLX only: Mesa's CPU rasteriser)", RendererKind::Auto, "x11", xvfb, true},
        {"forwarded X display, no extensions known", RendererKind::Auto, "x11", {}, true},
        {"X desktop with DRI3", RendererKind::Auto, "x11", {"GLX", "DRI3", "Present"}, false},
        {"older X desktop with DRI2", RendererKind::Auto, "x11", {"GLX", "DRI2"}, false},
        {"X desktop on NVIDIA's driver", RendererKind::Auto, "x11", {"GLX", "NV-GLX", "NV-CONTROL"}, false},
        {"Wayland keeps SDL's default", RendererKind::Auto, "wayland", {}, false},
        {"another video driver keeps SDL's default", RendererKind::Auto, "kmsdrm", {}, false},
        {"GL asked for on a virtual X server", RendererKind::OpenGl, "x11", xvfb, false},
        {"software asked for on a GPU desktop", RendererKind::Software, "x11", {"DRI3"}, true},
        {"software asked for on Wayland", RendererKind::Software, "wayland", {}, true},
    };
    // An explicit request wins over detection both ways; only Auto looks at the display.
    for (const auto& c : cases) EXPECT_EQ(Choose(c.asked, c.driver, c.extensions), c.software) << c.name;
}

TEST(RendererChoice, ParsesTheThreeWordsOnly) {
    EXPECT_EQ(ParseRendererKind("auto"), RendererKind::Auto);
    EXPECT_EQ(ParseRendererKind("opengl"), RendererKind::OpenGl);
    EXPECT_EQ(ParseRendererKind("software"), RendererKind::Software);
    // Matching is exact and case-sensitive, and an empty word is refused too.
    for (const char* bad : {"", "gl", "Software", "vulkan"}) EXPECT_FALSE(ParseRendererKind(bad)) << bad;
}
