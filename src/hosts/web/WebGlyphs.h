#pragma once
#include "art/GlyphSource.h"

// The generated art's text, drawn by the browser's own text drawing.
class WebGlyphs : public GlyphSource {
public:
    std::optional<PixelCanvas> Render(const std::string& utf8, int pixelSize, bool bold) override;
};
