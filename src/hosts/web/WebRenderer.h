#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "art/AssetFactory.h"
#include "platform/DrawList.h"
#include "WebGlyphs.h"

// Draws a frame's draw list in the page: the world quads through WebGL (clip w from
// each corner's depth, so a turning card is mapped in true perspective), then the UI
// on a 2D canvas above it, with text drawn by the browser at the screen's pixel ratio.
// Textures come from the shared art code and are handed to the page once each.
class WebRenderer {
public:
    WebRenderer();
    // Draws the layers whose content changed (both when `force`): the browser keeps
    // showing an untouched canvas.
    void Draw(const DrawList& list, bool force = false);
    // Paints and hands over the next texture of `names` not made yet; false when all are.
    bool PreloadOne(const std::vector<std::string>& names);

    // One world vertex as the page's shader reads it.
    struct Vertex {
        float x, y, depth, u, v, r, g, b, a;
    };
    // The four vertices of a quad, in the draw list's corner order.
    static void QuadVertices(const DrawQuad& quad, Vertex out[4]);

private:
    int Texture(const std::string& name);
    WebGlyphs glyphs;
    AssetFactory factory;
    std::map<std::string, int> ids;  // 0: nothing to draw with
    std::vector<Vertex> vertices;
    std::vector<int32_t> runs;
    std::vector<float> items;
    std::string texts;
    uint64_t lastWorld = 0, lastUi = 0;  // what each layer shows now
};
