/*
 * Turns a draw list into SDL calls: the frame is cleared, world quads are batched into triangle
 * meshes, then the UI items go over them in list order. Pictures come from a map filled the first
 * time a name is asked for, whether by drawing, by Preload or by the queue PreloadSome works off.
 * The texture scales are read only while a texture is made, so changing them later leaves existing
 * ones as they are. DrawWorld and DrawImage share the vertex and index vectors as scratch space
 * and clear them before use. Text has its own cache, aged by the frame counter that Draw advances.
 */
#include "SdlRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "art/CardArt.h"

namespace {
uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
SDL_Color ToSdl(Color c) { return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)}; }
}  // namespace

// The factory is handed glyphs, so glyphs must stay declared before it in the class: members are
// initialised in declaration order, not in the order of this list.
SdlRenderer::SdlRenderer(SDL_Renderer* r, SdlFonts& fonts) : renderer(r), glyphs(fonts), factory(glyphs), text(r, fonts) {}

SdlRenderer::~SdlRenderer() {
    // The SDL renderer is not owned and must still exist here, since destroying it would already
    // have freed these textures.
    for (auto& [_, t] : textures)
        if (t.texture) SDL_DestroyTexture(t.texture);
}

// A name the factory cannot make is stored too, with a null texture, so it is not tried again each
// frame. The returned reference survives later insertions because a std::map does not move its
// elements.
const SdlRenderer::Tex& SdlRenderer::Texture(const std::string& name) {
    if (auto it = textures.find(name); it != textures.end()) return it->second;
    Tex t;
    if (auto canvas = factory.Make(name)) {
        const bool card = CardArt::IsFaceName(name) || name == "card_back" || name == "card_shadow" || name == "card_frame";
        const float scale = card ? cardTextureScale : textureScale;
        // Pictures with a longer side under 250 pixels keep their full size. At scale 0.5 a 250 by
        // 350 picture becomes 125 by 175; the lower bound of 1 keeps a thin side from vanishing.
        if (scale < 0.99f && std::max(canvas->Width(), canvas->Height()) >= 250)
            canvas = canvas->Downscaled(std::max(1, static_cast<int>(std::lround(canvas->Width() * scale))),
                                        std::max(1, static_cast<int>(std::lround(canvas->Height() * scale))));
        t.opaque = true;
        // Looks at the alpha byte, the fourth of each pixel, and stops at the first that is not
        // 255. It runs after the downscale, so it describes the pixels that are really uploaded.
        for (int i = 0; i < canvas->Width() * canvas->Height() && t.opaque; ++i)
            t.opaque = canvas->Bytes()[static_cast<size_t>(i) * 4 + 3] == 255;
        if (SDL_Surface* s = CanvasToSurface(*canvas)) {
            t.texture = SDL_CreateTextureFromSurface(renderer, s);
            t.width = s->w, t.height = s->h;
            if (t.texture) SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
            SDL_FreeSurface(s);
        }
    }
    return textures.emplace(name, t).first->second;
}

float SdlRenderer::TextureScaleFor(int screenHeight) {
    // A height of 720 gives 0.72, while 400 is held at 0.5 and 1440 at 1.
    return std::clamp(static_cast<float>(screenHeight) / 1000.0f, 0.5f, 1.0f);
}

// With the software renderer a height of 800 gives 0.5, so a 350 pixel card is kept 175 tall and
// drawn at about 160.
float SdlRenderer::CardTextureScaleFor(int screenHeight, bool software) {
    // A card is drawn about a fifth of the window's height tall (the texture is 350 pixels).
    if (software) return std::clamp(static_cast<float>(screenHeight) / 1600.0f, 0.35f, 1.0f);
    return TextureScaleFor(screenHeight);
}

void SdlRenderer::Preload(const std::vector<std::string>& names) {
    for (const auto& n : names) Texture(n);
}

void SdlRenderer::QueuePreload(const std::vector<std::string>& names) {
    // Stored in reverse so the first name given is made first: a, b is kept as b, a and popped
    // from the end. A later batch lands behind the rest and is therefore made before it.
    preloadQueue.insert(preloadQueue.end(), names.rbegin(), names.rend());  // taken from the back
}

// The clock is read after each texture, so a call makes at least one even with a budget of 0 and
// may overrun by the time the last one takes.
bool SdlRenderer::PreloadSome(double budgetMs) {
    const Uint64 start = SDL_GetPerformanceCounter();
    const double ticksPerMs = static_cast<double>(SDL_GetPerformanceFrequency()) / 1000.0;
    while (!preloadQueue.empty()) {
        // Popped only after the call, because Texture receives a reference to the string inside
        // the queue.
        Texture(preloadQueue.back());
        preloadQueue.pop_back();
        if (static_cast<double>(SDL_GetPerformanceCounter() - start) >= budgetMs * ticksPerMs) break;
    }
    return !preloadQueue.empty();
}

bool SdlRenderer::OnScreen(const DrawUi& item, Vec2 screen) {
    float x = item.x, y = item.y, w = item.w, h = item.h;
    if (item.kind == DrawUi::Text) {
        if (w <= 0) return true;  // unwrapped text: its width is not known before measuring
        // Grows the box by its own size on every side: x 100 with width 50 becomes 50 to 200.
        x -= w, y -= h, w *= 3, h *= 3;
    }
    return x < screen.x && y < screen.y && x + w > 0 && y + h > 0;
}

int SdlRenderer::GridFor(const DrawQuad& q) {
    const auto [lo, hi] = std::minmax_element(q.cornerDepths.begin(), q.cornerDepths.end());
    // Keeps the ratio below from dividing by zero or turning negative.
    if (*lo <= 0) return 1;
    const float ratio = *hi / *lo;
    if (ratio < 1.002f) return 1;  // an affine image: two triangles are exact
    // Triangles stretch a texture linearly, so perspective is approximated by splitting the quad,
    // more finely the more its depths differ. Depths 10 and 10.3 give a ratio of 1.03 and 3 cells
    // a side; 10 and 11 give 1.1 and 6.
    return ratio < 1.05f ? 3 : 6;
}

Vec2 SdlRenderer::PerspectivePoint(const DrawQuad& q, float u, float v) {
    // Bilinear weights of the world point, scaled by each corner's depth, give
    // its projection as a weighted mean of the projected corners.
    const float b[4] = {(1 - u) * v, u * v, u * (1 - v), (1 - u) * (1 - v)};
    Vec2 sum{0, 0};
    float weight = 0;
    for (size_t i = 0; i < 4; ++i) {
        const float w = b[i] * q.cornerDepths[i];
        sum += q.corners[i] * w;
        weight += w;
    }
    // Depths that add up to nothing positive give the first corner instead of a division by zero.
    return weight > 0 ? sum / weight : q.corners[0];
}

void SdlRenderer::AppendQuadMesh(const DrawQuad& q, int grid, std::vector<SDL_Vertex>& verts,
                                 std::vector<int>& idx) {
    const SDL_Color color = ToSdl(q.tint);
    // The vectors may already hold other quads of the batch, so this quad's indices start at the
    // current vertex count.
    const int base = static_cast<int>(verts.size());
    // Vertices go row by row from the top, and neighbouring cells share them, so the mesh has no
    // cracks. A grid of 3 makes 16 vertices and 18 triangles.
    for (int j = 0; j <= grid; ++j)
        for (int i = 0; i <= grid; ++i) {
            const float u = static_cast<float>(i) / grid, v = static_cast<float>(j) / grid;
            const Vec2 p = PerspectivePoint(q, u, v);
            verts.push_back(SDL_Vertex{{p.x, p.y}, color, {u, v}});
        }
    const int row = grid + 1;
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
            // a and b are the cell's upper corners, c and d the ones below; both triangles share
            // the diagonal from a to d.
            const int a = base + j * row + i, b = a + 1, c = a + row, d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
}

// True means the quad is dealt with, even if nothing was appended; on false the caller has to draw
// it whole.
bool SdlRenderer::AppendVisibleRect(const DrawQuad& q, Vec2 screen, std::vector<SDL_Vertex>& verts,
                                    std::vector<int>& idx) {
    const auto& c = q.corners;  // bottom-left, bottom-right, top-right, top-left
    constexpr float eps = 0.01f;
    const bool aligned = std::abs(c[0].y - c[1].y) < eps && std::abs(c[2].y - c[3].y) < eps &&
                         std::abs(c[0].x - c[3].x) < eps && std::abs(c[1].x - c[2].x) < eps;
    if (!aligned || GridFor(q) != 1) return false;
    // A mirrored quad has x0 > x1 or y0 > y1, hence the min and max below. The texture coordinates
    // still use the signed difference, which keeps the mirroring.
    const float x0 = c[3].x, x1 = c[2].x, y0 = c[3].y, y1 = c[0].y;  // u = 0, u = 1, v = 0, v = 1
    // The texture coordinates divide by these extents, so a quad without width or height is left
    // to the caller.
    if (std::abs(x1 - x0) < eps || std::abs(y1 - y0) < eps) return false;
    const float left = std::max(std::min(x0, x1), 0.0f), right = std::min(std::max(x0, x1), screen.x);
    const float top = std::max(std::min(y0, y1), 0.0f), bottom = std::min(std::max(y0, y1), screen.y);
    if (left <= std::min(x0, x1) && right >= std::max(x0, x1) && top <= std::min(y0, y1) && bottom >= std::max(y0, y1))
        return false;  // wholly on screen
    if (left >= right || top >= bottom) return true;  // wholly off screen
    const SDL_Color color = ToSdl(q.tint);
    const int base = static_cast<int>(verts.size());
    // A quad from x -100 to 300 on a screen 200 wide is cut to 0..200, where u runs from 0.25 to
    // 0.75: the picture is cropped, not squeezed.
    for (float y : {top, bottom})
        for (float x : {left, right})
            verts.push_back(SDL_Vertex{{x, y}, color, {(x - x0) / (x1 - x0), (y - y0) / (y1 - y0)}});
    idx.insert(idx.end(), {base, base + 1, base + 3, base, base + 3, base + 2});
    return true;
}

void SdlRenderer::DrawWorld(const std::vector<DrawQuad>& quads) {
    // Consecutive quads of one texture go in one geometry call.
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    const Vec2 screen{static_cast<float>(outW), static_cast<float>(outH)};
    size_t i = 0;
    while (i < quads.size()) {
        // Only neighbours in the list are joined, since collecting a texture's quads from further
        // on would break the back-to-front order. Textures A, A, B, A take three calls.
        const std::string& name = quads[i].texture;
        vertices.clear(), indices.clear();
        size_t j = i;
        // One quad with a see-through tint makes the whole batch blend, as the blend mode holds
        // for the entire call.
        bool solid = true;
        for (; j < quads.size() && quads[j].texture == name; ++j) {
            if (!AppendVisibleRect(quads[j], screen, vertices, indices))
                AppendQuadMesh(quads[j], GridFor(quads[j]), vertices, indices);
            solid = solid && quads[j].tint.a >= 1;
        }
        // The conditional yields a copy that the reference keeps alive to the end of the pass; Tex
        // does not own its texture, so dropping the copy frees nothing. Quads without a texture
        // name are drawn in their plain vertex colours.
        const Tex& t = name.empty() ? Tex{} : Texture(name);
        SDL_Texture* tex = t.texture;
        // Blending reads the frame back: skip it for solid pictures (the felt covers the screen).
        if (tex) SDL_SetTextureBlendMode(tex, t.opaque && solid ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        // No indices are left when every quad of the batch lies wholly off screen.
        if (!indices.empty())
            SDL_RenderGeometry(renderer, tex, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size()));
        // j is past i by now, because a quad always matches its own texture name, so the loop
        // moves on.
        i = j;
    }
}

void SdlRenderer::DrawRect(const DrawUi& item) {
    const SDL_Color c = ToSdl(item.color);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    const SDL_FRect r{item.x, item.y, item.w, item.h};
    SDL_RenderFillRectF(renderer, &r);
}

void SdlRenderer::DrawNineSlice(const Tex& tex, int border, float x, float y, float w, float h) {
    // Corners keep their shape: the border shrinks with the element, never stretches.
    const float bd = std::min({static_cast<float>(border), w / 2, h / 2});
    // The source is cut at the full border in texture pixels even when the drawn border has
    // shrunk, so the whole corner picture is scaled down rather than cropped.
    const float sx[4] = {0, static_cast<float>(border), static_cast<float>(tex.width - border), static_cast<float>(tex.width)};
    const float sy[4] = {0, static_cast<float>(border), static_cast<float>(tex.height - border), static_cast<float>(tex.height)};
    // Whole pixels, so neighbouring slices meet without a seam.
    const float dx[4] = {std::round(x), std::round(x + bd), std::round(x + w - bd), std::round(x + w)};
    const float dy[4] = {std::round(y), std::round(y + bd), std::round(y + h - bd), std::round(y + h)};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const SDL_Rect src{static_cast<int>(sx[c]), static_cast<int>(sy[r]), static_cast<int>(sx[c + 1] - sx[c]),
                               static_cast<int>(sy[r + 1] - sy[r])};
            const SDL_FRect dst{dx[c], dy[r], dx[c + 1] - dx[c], dy[r + 1] - dy[r]};
            // Slices left without width or height by a small element are skipped.
            if (dst.w > 0 && dst.h > 0) SDL_RenderCopyF(renderer, tex.texture, &src, &dst);
        }
}

void SdlRenderer::DrawImage(const DrawUi& item, Vec2 screen) {
    const Tex& tex = item.texture.empty() ? Tex{} : Texture(item.texture);
    if (!tex.texture) {
        // An image without a name, or one whose texture could not be made, shows as a plain
        // rectangle in its colour.
        DrawRect(item);
        return;
    }
    const SDL_Color c = ToSdl(item.color);
    // The modulation stays on the texture between calls, so it is set anew for each item, which
    // may tint the same picture differently.
    SDL_SetTextureColorMod(tex.texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(tex.texture, c.a);
    const int border = AssetFactory::NineSliceBorder(item.texture);
    if (border > 0) {
        DrawNineSlice(tex, border, item.x, item.y, item.w, item.h);
        return;
    }
    // A picture reaching past the screen is drawn as its visible part (see AppendVisibleRect).
    DrawQuad quad;
    quad.corners = {Vec2{item.x, item.y + item.h}, Vec2{item.x + item.w, item.y + item.h}, Vec2{item.x + item.w, item.y},
                    Vec2{item.x, item.y}};
    // Equal depths make GridFor return 1, which AppendVisibleRect requires.
    quad.cornerDepths = {1, 1, 1, 1};
    quad.tint = item.color;
    vertices.clear(), indices.clear();
    if (AppendVisibleRect(quad, screen, vertices, indices)) {
        SDL_SetTextureColorMod(tex.texture, 255, 255, 255);  // the tint is in the vertices
        SDL_SetTextureAlphaMod(tex.texture, 255);
        if (!indices.empty())
            SDL_RenderGeometry(renderer, tex.texture, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size()));
        return;
    }
    // Reached by pictures wholly on screen, or too thin for AppendVisibleRect to cut.
    const SDL_FRect dst{item.x, item.y, item.w, item.h};
    SDL_RenderCopyF(renderer, tex.texture, nullptr, &dst);
}

// Breaks greedily: words join a line until the next one would pass the box width. Paragraphs end
// at newlines, and a blank one stays as an empty line.
std::vector<std::string> SdlRenderer::WrapLines(const DrawUi& item, int px) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(item.text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        // A paragraph that fits keeps its spacing as written; one that is wrapped has its runs of
        // spaces reduced to one.
        if (item.w <= 0 || text.Measure(paragraph, px, item.bold) <= item.w) {
            lines.push_back(paragraph);
            continue;
        }
        std::istringstream words(paragraph);
        std::string word, line;
        while (words >> word) {
            const std::string candidate = line.empty() ? word : line + " " + word;
            // A word wider than the box is not split: on an empty line it is accepted unmeasured
            // and sticks out.
            if (!line.empty() && text.Measure(candidate, px, item.bold) > item.w) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

void SdlRenderer::DrawText(const DrawUi& item) {
    const int px = std::max(4, static_cast<int>(std::lround(item.fontSize)));
    if (item.text.empty()) return;
    const std::vector<std::string> lines = WrapLines(item, px);
    const int lineHeight = text.LineHeight(px, item.bold);
    // Centres the block of lines: three lines of 20 in a box 100 high start 20 below its top. A
    // block taller than the box starts above it, which is why OnScreen allows for overflow.
    float y = std::round(item.y + (item.h - static_cast<float>(lineHeight * static_cast<int>(lines.size()))) / 2);
    const SDL_Color c = ToSdl(item.color);
    for (const auto& line : lines) {
        const TextCache::Entry& e = text.Get(line, px, item.bold, frame);
        if (e.texture) {
            float x = item.x;
            if (item.align == TextAlign::Center) x = item.x + (item.w - static_cast<float>(e.width)) / 2;
            if (item.align == TextAlign::Right) x = item.x + item.w - static_cast<float>(e.width);
            // Items of different colours can share one cached white texture, so the tint is set
            // just before each copy.
            SDL_SetTextureColorMod(e.texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(e.texture, c.a);
            // Drawn at whole pixels and at the texture's own size, so the glyphs are not
            // resampled.
            const SDL_FRect dst{std::round(x), y, static_cast<float>(e.width), static_cast<float>(e.height)};
            SDL_RenderCopyF(renderer, e.texture, nullptr, &dst);
        }
        // Empty lines have no texture but still take up their height.
        y += static_cast<float>(lineHeight);
    }
}

void SdlRenderer::Draw(const DrawList& list) {
    // Advanced before any text is fetched, so entries used in this frame carry its number.
    ++frame;
    const SDL_Color clear = ToSdl(list.clearColor);
    SDL_SetRenderDrawColor(renderer, clear.r, clear.g, clear.b, 255);
    SDL_RenderClear(renderer);
    DrawWorld(list.world);
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    const Vec2 screen{static_cast<float>(outW), static_cast<float>(outH)};
    for (const DrawUi& item : list.ui) {
        // Panels wait off screen: what cannot show is not drawn, and its textures wait until it can.
        if (item.color.a <= 0.001f || !OnScreen(item, screen)) continue;
        switch (item.kind) {
            case DrawUi::Rect: DrawRect(item); break;
            case DrawUi::Image: DrawImage(item, screen); break;
            case DrawUi::Text: DrawText(item); break;
        }
    }
    // Runs after the last text is drawn, as it destroys textures. With the default age of 600 an
    // unused line goes 601 to 720 frames after its last use.
    if (frame % 120 == 0) text.Trim(frame);
}
