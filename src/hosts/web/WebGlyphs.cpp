/*
 * Has the page draw a text and copies the resulting pixels into a canvas.
 */
#include "WebGlyphs.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "WebJs.h"

std::optional<PixelCanvas> WebGlyphs::Render(const std::string& utf8, int pixelSize, bool bold) {
    int32_t* block = cb_js_glyph(utf8.c_str(), std::clamp(pixelSize, 4, 400), bold ? 1 : 0);
    if (!block) return std::nullopt;
    // The block holds width and height as two 32-bit integers, then four bytes a pixel; it is
    // freed here once copied.
    const int w = block[0], h = block[1];
    const auto* pixels = reinterpret_cast<const uint8_t*>(block + 2);
    std::vector<uint8_t> bytes(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    std::free(block);
    return PixelCanvas(w, h, std::move(bytes));
}
