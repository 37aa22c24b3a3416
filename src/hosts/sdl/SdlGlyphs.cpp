/*
 * Converts between SDL surfaces and the art code's pixel canvases. Text is rendered by SDL_ttf,
 * brought to RGBA and copied into a canvas; the reverse function fills a new surface from a
 * canvas. Both copy row by row, because a canvas is tightly packed while a surface's rows may be
 * padded.
 */
#include "SdlGlyphs.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <vector>

#include "SdlFonts.h"

std::optional<PixelCanvas> SdlGlyphs::Render(const std::string& utf8, int pixelSize, bool bold) {
    TTF_Font* font = fonts.Get(pixelSize, bold);
    if (!font) return std::nullopt;
    SDL_Surface* text = TTF_RenderUTF8_Blended(font, utf8.c_str(), SDL_Color{255, 255, 255, 255});
    if (!text) return std::nullopt;
    // Fixes the byte order as R, G, B, A, which the raw copy below relies on.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(text, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(text);
    if (!rgba) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(rgba->w) * static_cast<size_t>(rgba->h) * 4);
    SDL_LockSurface(rgba);
    // Source rows advance by pitch, target rows by width times 4: a 10 pixel wide row takes 40
    // bytes.
    for (int y = 0; y < rgba->h; ++y)
        std::copy_n(static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch, static_cast<size_t>(rgba->w) * 4,
                    &bytes[static_cast<size_t>(y) * static_cast<size_t>(rgba->w) * 4]);
    SDL_UnlockSurface(rgba);
    PixelCanvas canvas(rgba->w, rgba->h, std::move(bytes));
    SDL_FreeSurface(rgba);
    return canvas;
}

SDL_Surface* CanvasToSurface(const PixelCanvas& canvas) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, canvas.Width(), canvas.Height(), 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    SDL_LockSurface(s);
    const size_t row = static_cast<size_t>(canvas.Width()) * 4;
    for (int y = 0; y < canvas.Height(); ++y)
        std::copy_n(canvas.Bytes() + static_cast<size_t>(y) * row, row, static_cast<uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch);
    SDL_UnlockSurface(s);
    return s;
}
