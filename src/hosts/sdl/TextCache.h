#pragma once
#include <map>
#include <string>
#include <tuple>

struct SDL_Renderer;
struct SDL_Texture;
class SdlFonts;

// White text textures rendered at their exact pixel size, tinted when drawn, kept
// while used and dropped after a while unused.
class TextCache {
public:
    struct Entry {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
        int lastUsed = 0;
    };

    TextCache(SDL_Renderer* renderer, SdlFonts& fonts) : renderer(renderer), fonts(fonts) {}
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The texture of one line of text (null texture for an empty line).
    const Entry& Get(const std::string& line, int pixelSize, bool bold, int frame);
    // Width in pixels of a line without rendering it.
    int Measure(const std::string& line, int pixelSize, bool bold);
    int LineHeight(int pixelSize, bool bold);
    // Drops textures unused for `maxAge` frames.
    void Trim(int frame, int maxAge = 600);
    size_t Size() const { return entries.size(); }

private:
    SDL_Renderer* renderer;
    SdlFonts& fonts;
    std::map<std::tuple<std::string, int, bool>, Entry> entries;
};
