#pragma once
#include <optional>
#include <string>

#include "PixelCanvas.h"

// Draws a line of text for the generated art: the window backend through its font
// library, the browser through its own text drawing. The art only blends the result.
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // The text in white on a transparent canvas just large enough for it, at a pixel
    // size of the regular or bold face; nothing when no font is available.
    virtual std::optional<PixelCanvas> Render(const std::string& utf8, int pixelSize, bool bold) = 0;
};
