#pragma once
#include "art/GlyphSource.h"

struct SDL_Surface;
class SdlFonts;

// The generated art's text, drawn by SDL_ttf with the shipped fonts.
class SdlGlyphs : public GlyphSource {
public:
    explicit SdlGlyphs(SdlFonts& fonts) : fonts(fonts) {}
    std::optional<PixelCanvas> Render(const std::string& utf8, int pixelSize, bool bold) override;

private:
    SdlFonts& fonts;
};

// A new RGBA32 surface holding a canvas's pixels (caller frees); null on failure.
SDL_Surface* CanvasToSurface(const PixelCanvas& canvas);
