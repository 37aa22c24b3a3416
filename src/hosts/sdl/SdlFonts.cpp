/*
 * Opens font faces on demand and caches them by pixel size and weight. Open only checks that both
 * files exist; the first Get for a size loads the face. Returned fonts stay owned by the cache and
 * are closed in the destructor.
 */
#include "SdlFonts.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <system_error>

#include "platform/Log.h"

SdlFonts::~SdlFonts() {
    for (auto& [_, f] : faces) TTF_CloseFont(f);
    faces.clear();
}

bool SdlFonts::Open(const std::filesystem::path& fontsDir) {
    if (!TTF_WasInit() && TTF_Init() != 0) {
        Log::Error(std::string("SDL_ttf could not start: ") + TTF_GetError());
        return false;
    }
    regular = fontsDir / "DejaVuSans.ttf";
    boldFace = fontsDir / "DejaVuSans-Bold.ttf";
    std::error_code ec;
    open = std::filesystem::exists(regular, ec) && std::filesystem::exists(boldFace, ec);
    if (!open) Log::Error("Font files missing in " + fontsDir.string());
    return open;
}

TTF_Font* SdlFonts::Get(int pixelSize, bool bold) {
    if (!open) return nullptr;
    // Clamped before the key is built, so sizes 1 and 4 share one entry.
    pixelSize = std::clamp(pixelSize, 4, 400);
    const auto key = std::make_pair(pixelSize, bold);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    TTF_Font* f = TTF_OpenFont((bold ? boldFace : regular).c_str(), pixelSize);
    if (!f) {
        Log::Error(std::string("Font could not open: ") + TTF_GetError());
        // A failure is not cached, so the next request for this size tries again.
        return nullptr;
    }
    TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    faces[key] = f;
    return f;
}
