#pragma once
#include <filesystem>
#include <map>
#include <utility>

typedef struct _TTF_Font TTF_Font;  // NOLINT(bugprone-reserved-identifier): SDL_ttf's own name

// The regular and bold faces of the shipped font, opened once per pixel size.
class SdlFonts {
public:
    SdlFonts() = default;
    ~SdlFonts();
    SdlFonts(const SdlFonts&) = delete;
    SdlFonts& operator=(const SdlFonts&) = delete;

    // Starts SDL_ttf and remembers the font folder; false when a face is missing.
    bool Open(const std::filesystem::path& fontsDir);
    // The face at that pixel size (clamped to 4..400), or null when not open.
    TTF_Font* Get(int pixelSize, bool bold);
    bool IsOpen() const { return open; }

private:
    std::filesystem::path regular, boldFace;
    std::map<std::pair<int, bool>, TTF_Font*> faces;
    bool open = false;
};
