/*
 * Renders a line of text once per size and weight with SDL_ttf and keeps the texture in a map. Get
 * finds or makes an entry and stamps it with the caller's frame number; Trim compares those stamps
 * with its own argument, so both need the same counter. Measuring asks the font alone and adds no
 * entry.
 */
#include "TextCache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include "SdlFonts.h"

TextCache::~TextCache() {
    for (auto& [_, e] : entries)
        if (e.texture) SDL_DestroyTexture(e.texture);
}

const TextCache::Entry& TextCache::Get(const std::string& line, int pixelSize, bool bold, int frame) {
    auto key = std::make_tuple(line, pixelSize, bold);
    auto it = entries.find(key);
    if (it == entries.end()) {
        Entry e;
        TTF_Font* font = fonts.Get(pixelSize, bold);
        if (font && !line.empty()) {
            if (SDL_Surface* s = TTF_RenderUTF8_Blended(font, line.c_str(), SDL_Color{255, 255, 255, 255})) {
                e.texture = SDL_CreateTextureFromSurface(renderer, s);
                e.width = s->w, e.height = s->h;
                if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
                SDL_FreeSurface(s);
            }
        }
        // Stored even without a texture, so a line that failed to render is not retried until Trim
        // drops it.
        it = entries.emplace(std::move(key), e).first;
    }
    it->second.lastUsed = frame;
    return it->second;
}

int TextCache::Measure(const std::string& line, int pixelSize, bool bold) {
    TTF_Font* font = fonts.Get(pixelSize, bold);
    int w = 0, h = 0;
    if (font && !line.empty()) TTF_SizeUTF8(font, line.c_str(), &w, &h);
    return w;
}

int TextCache::LineHeight(int pixelSize, bool bold) {
    TTF_Font* font = fonts.Get(pixelSize, bold);
    // Without a font the pixel size stands in, so lines still advance.
    return font ? TTF_FontLineSkip(font) : pixelSize;
}

void TextCache::Trim(int frame, int maxAge) {
    for (auto it = entries.begin(); it != entries.end();) {
        if (frame - it->second.lastUsed > maxAge) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}
