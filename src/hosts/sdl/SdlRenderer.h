#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "art/AssetFactory.h"
#include "platform/DrawList.h"
#include "SdlGlyphs.h"
#include "TextCache.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Vertex;
class SdlFonts;

// Draws a frame's draw list on an SDL renderer: world quads as textured meshes in
// near-perspective, back to front, then the UI (rects, images, text) with alpha.
class SdlRenderer {
public:
    SdlRenderer(SDL_Renderer* renderer, SdlFonts& fonts);
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Clears and draws the list (does not present).
    void Draw(const DrawList& list);
    // Makes the textures of these names now, so the first frame that shows them does not wait.
    void Preload(const std::vector<std::string>& names);
    // Queues textures to be made a few at a time by PreloadSome, between frames.
    void QueuePreload(const std::vector<std::string>& names);
    // Makes queued textures until about `budgetMs` has passed; true while some are left.
    bool PreloadSome(double budgetMs);
    bool PreloadPending() const { return !preloadQueue.empty(); }
    // Whether a UI item can show anything inside a screen of that size (text may
    // overflow its box, so its box counts three times as large).
    static bool OnScreen(const DrawUi& item, Vec2 screen);
    // Grid cells per side used for a quad: 1 when its corners share a depth.
    static int GridFor(const DrawQuad& quad);
    // The screen point of texture point (u, v) (0..1, v down from the top) of a
    // projected quad, exact for a planar quad under perspective.
    static Vec2 PerspectivePoint(const DrawQuad& quad, float u, float v);
    // Appends the triangles of a quad mesh; colour is the tint as bytes.
    static void AppendQuadMesh(const DrawQuad& quad, int grid, std::vector<SDL_Vertex>& vertices,
                               std::vector<int>& indices);
    // A flat-on, axis-aligned quad reaching past the screen (0..screen) as the two
    // triangles of its visible part, texture coordinates cut to match; nothing for one
    // wholly off screen. False (nothing appended) for a quad that is inside, turned or
    // in perspective. SDL's software renderer scales such a quad into a scratch surface
    // of its whole size before clipping (10 MB a frame for the felt).
    static bool AppendVisibleRect(const DrawQuad& quad, Vec2 screen, std::vector<SDL_Vertex>& vertices,
                                  std::vector<int>& indices);
    size_t CachedTextures() const { return textures.size(); }
    // Large pictures (cards, felt, full-screen ads) are kept at this fraction of their
    // drawn size: a small window needs less texture memory. Set before drawing.
    void SetTextureScale(float scale) { textureScale = scale; }
    // The fraction for a window of that pixel height (1 from 1000 pixels up).
    static float TextureScaleFor(int screenHeight);
    // Card pictures (faces, back, shadow, frame) apart: SDL's software renderer samples
    // the nearest texel, so there a card is kept at about the size it is drawn (a larger
    // one would only alias, and cost memory); GL filters, and keeps the general fraction.
    void SetCardTextureScale(float scale) { cardTextureScale = scale; }
    static float CardTextureScaleFor(int screenHeight, bool software);

private:
    struct Tex {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
        bool opaque = false;  // every pixel solid: drawn without blending when untinted in alpha
    };
    const Tex& Texture(const std::string& name);
    void DrawWorld(const std::vector<DrawQuad>& quads);
    void DrawRect(const DrawUi& item);
    void DrawImage(const DrawUi& item, Vec2 screen);
    void DrawText(const DrawUi& item);
    void DrawNineSlice(const Tex& tex, int border, float x, float y, float w, float h);
    std::vector<std::string> WrapLines(const DrawUi& item, int pixelSize);

    SDL_Renderer* renderer;
    SdlGlyphs glyphs;
    AssetFactory factory;
    TextCache text;
    std::map<std::string, Tex> textures;
    std::vector<std::string> preloadQueue;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    int frame = 0;
    float textureScale = 1;
    float cardTextureScale = 1;
};
