/*
 * Tests the SDL renderer by drawing into memory and reading pixels back, and its geometry helpers
 * by calling them directly. The pixel tests fill a DrawList with world quads and UI items, pass it
 * to Draw, and sample the surface that SDL's software renderer wrote to. The geometry tests need
 * no renderer: they compare projected points, mesh sizes, clipped corners and culling decisions
 * with values worked out by hand. Screen y grows downwards throughout the pixel tests, so a bottom
 * edge has the larger y.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include "SdlTestSupport.h"
#include "hosts/sdl/SdlFonts.h"
#include "hosts/sdl/SdlRenderer.h"
#include "platform/AppContext.h"
#include "platform/Engine.h"

namespace {
// SDL's software renderer drawing into a plain surface: no display needed.
class OffscreenRenderer : public ::testing::Test {
protected:
    // The order matters: the SDL renderer needs the surface, and SdlRenderer takes both the SDL
    // renderer and the opened fonts.
    void SetUp() override {
        Engine::Reset();
        AppContext::InstallFresh();
        surface = SDL_CreateRGBSurfaceWithFormat(0, 200, 100, 32, SDL_PIXELFORMAT_RGBA32);
        sdl = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(sdl, nullptr) << SDL_GetError();
        ASSERT_TRUE(fonts.Open(SourceFontsDir()));
        renderer = std::make_unique<SdlRenderer>(sdl, fonts);
    }
    void TearDown() override {
        // Goes first because its cached textures belong to the SDL renderer, and the surface goes
        // last because that renderer draws into it.
        renderer.reset();
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
    // Rows are pitch bytes apart, and RGBA32 means the bytes lie in the order R, G, B, A on either
    // endianness. The alpha is reported as 1 whatever the surface holds. The coordinates are not
    // checked, so they must lie inside 200 x 100.
    Color Pixel(int x, int y) const {
        const auto* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    }
    // A flat screen-aligned quad (corners bottom-left, bottom-right, top-right, top-left).
    static DrawQuad Flat(float x0, float y0, float x1, float y1, std::string texture, Color tint) {
        DrawQuad q;
        q.corners = {Vec2{x0, y1}, Vec2{x1, y1}, Vec2{x1, y0}, Vec2{x0, y0}};
        // Equal depths mean no perspective, so the texture runs evenly across the quad.
        q.cornerDepths = {5, 5, 5, 5};
        q.depth = 5;
        q.texture = std::move(texture);
        q.tint = tint;
        return q;
    }
    DrawList Empty() const {
        DrawList list;
        list.clearColor = Color::Black();
        return list;
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* sdl = nullptr;
    SdlFonts fonts;
    std::unique_ptr<SdlRenderer> renderer;
};

// Returns the distance between the values, not a verdict; the caller compares it with its own
// tolerance.
float Near(float a, float b) { return std::abs(a - b); }
}  // namespace

TEST_F(OffscreenRenderer, QuadsAreDrawnBackToFrontAsListed) {
    DrawList list = Empty();
    list.world.push_back(Flat(10, 10, 110, 90, "", {1, 0, 0, 1}));
    list.world.push_back(Flat(60, 10, 160, 90, "", {0, 0, 1, 1}));
    renderer->Draw(list);
    // The quads span x 10 to 110 and 60 to 160, so x = 30 is red alone, 80 lies in both, and 190
    // is still the black background.
    EXPECT_GT(Pixel(30, 50).r, 0.9f);
    EXPECT_GT(Pixel(80, 50).b, 0.9f);  // the later quad covers the earlier one
    EXPECT_LT(Pixel(80, 50).r, 0.1f);
    EXPECT_LT(Pixel(190, 50).r + Pixel(190, 50).b, 0.1f);
}

TEST_F(OffscreenRenderer, TintMultipliesTheTextureSoDimmedCardsAreDarker) {
    DrawList list = Empty();
    list.world.push_back(Flat(0, 0, 100, 100, "card_back", Color::White()));
    list.world.push_back(Flat(100, 0, 200, 100, "card_back", {0.55f, 0.55f, 0.6f, 1}));
    renderer->Draw(list);
    const Color bright = Pixel(50, 3), dim = Pixel(150, 3);  // the white border of the back
    EXPECT_GT(bright.r, 0.85f);
    // White times the tint's red of 0.55 is about 0.55, under this limit, while the untinted card
    // stays above 0.85 at the same spot of the texture.
    EXPECT_LT(dim.r, 0.65f);
}

TEST_F(OffscreenRenderer, UnknownTexturesDrawAsTintedRectangles) {
    DrawList list = Empty();
    list.world.push_back(Flat(0, 0, 200, 100, "no_such_texture", {0, 1, 0, 1}));
    DrawUi img;
    img.kind = DrawUi::Image;
    img.texture = "also_missing";
    img.x = 150, img.y = 0, img.w = 50, img.h = 50;
    img.color = {1, 1, 0, 1};
    list.ui.push_back(img);
    renderer->Draw(list);
    EXPECT_GT(Pixel(50, 50).g, 0.9f);
    EXPECT_LT(Pixel(50, 50).r, 0.1f);
    // This point lies in both the green quad and the yellow image. The quad has no red, so red
    // here proves that the UI is drawn over the world.
    EXPECT_GT(Pixel(175, 25).r, 0.9f);
}

TEST_F(OffscreenRenderer, UiRectanglesBlendWithTheirAlpha) {
    DrawList list = Empty();
    DrawUi rect;
    rect.kind = DrawUi::Rect;
    rect.x = 0, rect.y = 0, rect.w = 100, rect.h = 100;
    rect.color = {1, 1, 1, 0.5f};
    list.ui.push_back(rect);
    renderer->Draw(list);
    // Half-transparent white over black gives 1 * 0.5 + 0 * 0.5 = 0.5; the tolerance leaves room
    // for 8-bit rounding.
    EXPECT_LT(Near(Pixel(50, 50).r, 0.5f), 0.03f);
    EXPECT_LT(Pixel(150, 50).r, 0.01f);
}

TEST_F(OffscreenRenderer, TextIsDrawnInsideItsBoxWithItsAlignment) {
    for (TextAlign align : {TextAlign::Left, TextAlign::Right}) {
        DrawList list = Empty();
        DrawUi text;
        text.kind = DrawUi::Text;
        text.text = "42";
        text.fontSize = 30;
        text.x = 0, text.y = 0, text.w = 200, text.h = 100;
        text.align = align;
        text.color = Color::White();
        list.ui.push_back(text);
        // Each draw must clear the surface first, or the left-aligned text of the first pass would
        // be counted in the second.
        renderer->Draw(list);
        int left = 0, right = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (Pixel(x, y).r > 0.5f) ++(x < 100 ? left : right);
        // The box fills the surface, so each alignment must put all its bright pixels in its own
        // half, split at x = 100.
        EXPECT_GT(align == TextAlign::Left ? left : right, 50);
        EXPECT_EQ(align == TextAlign::Left ? right : left, 0);
    }
}

TEST_F(OffscreenRenderer, LongTextWrapsOntoLinesThatFitTheBox) {
    DrawList list = Empty();
    DrawUi text;
    text.kind = DrawUi::Text;
    text.text = "wide words wrap here";
    text.fontSize = 20;
    text.x = 50, text.y = 0, text.w = 100, text.h = 100;
    text.color = Color::White();
    list.ui.push_back(text);
    renderer->Draw(list);
    // The box spans x 50 to 150. Columns 45 and 155 lie just outside it, where a line too long for
    // the box would leave bright pixels.
    for (int y = 0; y < 100; ++y) {
        EXPECT_LT(Pixel(45, y).r, 0.5f) << y;
        EXPECT_LT(Pixel(155, y).r, 0.5f) << y;
    }
}

TEST(QuadMesh, PerspectivePointsMatchTheProjectionOfTheWorldRectangle) {
    // A rectangle receding from a pinhole camera (focal 100, centre 0): corners at
    // depths 2 (bottom) and 6 (top). Texture centre = world centre at depth 4.
    auto project = [](Vec3 p) { return Vec2{100 * p.x / p.z, 100 * p.y / p.z}; };
    const Vec3 w[4] = {{-1, -1, 2}, {1, -1, 2}, {1, 1, 6}, {-1, 1, 6}};
    DrawQuad q;
    // The bottom-left corner lands at (-50, -50) and the top-right near (16.7, 16.7). The texture
    // centre must land at (0, 0), where a plain average of the four corners would give y = -16.7,
    // so interpolation that ignores depth fails.
    for (size_t i = 0; i < 4; ++i) q.corners[i] = project(w[i]), q.cornerDepths[i] = w[i].z;
    for (float u : {0.0f, 0.25f, 0.5f, 1.0f})
        for (float v : {0.0f, 0.3f, 0.5f, 1.0f}) {
            // v runs down from the top edge (world y = 1) to the bottom (y = -1).
            const Vec3 world = (w[3] * (1 - u) + w[2] * u) * (1 - v) + (w[0] * (1 - u) + w[1] * u) * v;
            const Vec2 expected = project(world), got = SdlRenderer::PerspectivePoint(q, u, v);
            EXPECT_NEAR(got.x, expected.x, 1e-3f) << u << "," << v;
            EXPECT_NEAR(got.y, expected.y, 1e-3f) << u << "," << v;
        }
    EXPECT_GT(SdlRenderer::GridFor(q), 1);
    // The corners keep their trapezoid shape and only the depths change, so it is equal depths
    // that bring the grid down to one cell.
    q.cornerDepths = {4, 4, 4, 4};
    EXPECT_EQ(SdlRenderer::GridFor(q), 1);  // a flat-on quad is exact with two triangles
}

TEST(QuadMesh, GridOfNCellsHasTheVerticesAndTrianglesItNeeds) {
    DrawQuad q;
    q.corners = {Vec2{0, 10}, Vec2{10, 10}, Vec2{10, 0}, Vec2{0, 0}};
    q.cornerDepths = {1, 1, 1, 1};
    std::vector<SDL_Vertex> v;
    std::vector<int> idx;
    // Three cells a side need 4 * 4 = 16 vertices, and 9 cells of two triangles need 9 * 6 = 54
    // indices. Vertices run from texture (0, 0) to (1, 1).
    SdlRenderer::AppendQuadMesh(q, 3, v, idx);
    EXPECT_EQ(v.size(), 16u);
    EXPECT_EQ(idx.size(), 54u);
    EXPECT_FLOAT_EQ(v.front().tex_coord.x, 0);
    EXPECT_FLOAT_EQ(v.back().tex_coord.y, 1);
    EXPECT_FLOAT_EQ(v.back().position.y, 10);  // v = 1 is the bottom edge
}

TEST(QuadMesh, AFlatQuadPastTheScreenIsCutToItsVisiblePartWithMatchingTextureCoordinates) {
    const Vec2 screen{200, 100};
    auto rect = [](float x0, float y0, float x1, float y1) {  // (x0, y0) is texture (0, 0)
        DrawQuad q;
        q.corners = {Vec2{x0, y1}, Vec2{x1, y1}, Vec2{x1, y0}, Vec2{x0, y0}};
        q.cornerDepths = {3, 3, 3, 3};
        return q;
    };
    struct Corner {
        float x, y, u, v;
    };
    // Texture coordinates follow the cut. The felt is 400 wide from x = -100, so screen x = 0 is
    // 100 / 400 = 0.25 and x = 200 is 300 / 400 = 0.75. The mirrored quad has u = 0 at x = 100 and
    // u = 1 at x = -100, so its left vertex at x = 0 gets 0.5: corners are listed by screen
    // position, not by texture.
    const struct {
        const char* name;
        DrawQuad quad;
        // True means the quad was dealt with, even when nothing of it is visible and no vertices
        // were added; false leaves it to the full mesh.
        bool cut;
        std::vector<Corner> corners;  // top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        {"felt past every edge", rect(-100, -50, 300, 150), true,
         {{0, 0, 0.25f, 0.25f}, {200, 0, 0.75f, 0.25f}, {0, 100, 0.25f, 0.75f}, {200, 100, 0.75f, 0.75f}}},
        {"past the right edge only", rect(100, 20, 300, 60), true,
         {{100, 20, 0, 0}, {200, 20, 0.5f, 0}, {100, 60, 0, 1}, {200, 60, 0.5f, 1}}},
        {"mirrored, past the left edge", rect(100, 0, -100, 100), true,
         {{0, 0, 0.5f, 0}, {100, 0, 0, 0}, {0, 100, 0.5f, 1}, {100, 100, 0, 1}}},
        {"wholly off screen", rect(250, 0, 400, 100), true, {}},
        {"wholly on screen", rect(10, 10, 190, 90), false, {}},
    };
    for (const auto& c : cases) {
        std::vector<SDL_Vertex> v;
        std::vector<int> idx;
        EXPECT_EQ(SdlRenderer::AppendVisibleRect(c.quad, screen, v, idx), c.cut) << c.name;
        ASSERT_EQ(v.size(), c.corners.size()) << c.name;
        EXPECT_EQ(idx.size(), c.corners.empty() ? 0u : 6u) << c.name;
        for (size_t k = 0; k < v.size(); ++k) {
            EXPECT_FLOAT_EQ(v[k].position.x, c.corners[k].x) << c.name << " corner " << k;
            EXPECT_FLOAT_EQ(v[k].position.y, c.corners[k].y) << c.name << " corner " << k;
            EXPECT_NEAR(v[k].tex_coord.x, c.corners[k].u, 1e-6f) << c.name << " corner " << k;
            EXPECT_NEAR(v[k].tex_coord.y, c.corners[k].v, 1e-6f) << c.name << " corner " << k;
        }
    }
    // A turned card or a quad in perspective keeps its full mesh.
    DrawQuad turned = rect(-50, -50, 100, 100);
    // Moving one corner tilts the left edge, so the shape is no longer an upright rectangle.
    turned.corners[0].x -= 10;
    DrawQuad receding = rect(-50, -50, 300, 150);
    // Still an upright rectangle on screen, but with the top edge farther away its texture cannot
    // be cut in even proportion.
    receding.cornerDepths = {2, 2, 6, 6};
    for (const DrawQuad& q : {turned, receding}) {
        std::vector<SDL_Vertex> v;
        std::vector<int> idx;
        EXPECT_FALSE(SdlRenderer::AppendVisibleRect(q, screen, v, idx));
        // A refusal must leave the vectors untouched, or a full mesh added afterwards would come
        // with stray vertices.
        EXPECT_TRUE(v.empty());
    }
}

TEST_F(OffscreenRenderer, AFeltLargerThanTheScreenStillCoversIt) {
    DrawList list = Empty();
    list.world.push_back(Flat(-300, -200, 500, 300, "table_felt", Color::White()));
    renderer->Draw(list);
    for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 99}, {199, 99}, {100, 50}}) {
        const Color p = Pixel(x, y);
        EXPECT_GT(p.g, 0.2f) << x << "," << y;
        // Green must beat red, which a missing texture would fail: its fallback rectangle with a
        // white tint has both equal.
        EXPECT_GT(p.g, p.r + 0.1f) << x << "," << y;
    }
}

// Touching an edge does not count as visible: the rectangle at x = -50 with width 50 ends exactly
// at 0 and is skipped. Text gets some slack, so a box ending at y = -10 is still drawn but one
// ending at -1166 is not. A text width of 0 means unwrapped, so its position alone cannot rule it
// out.
TEST(UiCulling, OnlyWhatCanShowOnTheScreenIsDrawn) {
    const Vec2 screen{1280, 720};
    auto item = [](DrawUi::Kind kind, float x, float y, float w, float h) {
        DrawUi i;
        i.kind = kind;
        i.x = x, i.y = y, i.w = w, i.h = h;
        return i;
    };
    const struct {
        const char* name;
        DrawUi item;
        bool drawn;
    } cases[] = {
        {"panel parked above the screen", item(DrawUi::Image, 227, -1260, 827, 573), false},
        {"panel sliding in over the top edge", item(DrawUi::Image, 227, -300, 827, 573), true},
        {"picture reaching past the right edge", item(DrawUi::Image, 1200, 100, 200, 200), true},
        {"rectangle just left of the screen", item(DrawUi::Rect, -50, 10, 50, 10), false},
        {"rectangle below the screen", item(DrawUi::Rect, 0, 720, 1280, 40), false},
        {"text of a parked panel", item(DrawUi::Text, 307, -1233, 667, 67), false},
        {"text whose box sits just above the screen (it may overflow it)", item(DrawUi::Text, 100, -60, 400, 50), true},
        {"unwrapped text off screen: its width is unknown", item(DrawUi::Text, -500, 100, 0, 40), true},
    };
    for (const auto& c : cases) EXPECT_EQ(SdlRenderer::OnScreen(c.item, screen), c.drawn) << c.name;
}

TEST_F(OffscreenRenderer, QueuedTexturesAreMadeAFewAtATimeUntilNoneAreLeft) {
    renderer->QueuePreload({"card_back", "ui_coin", "ui_star"});
    EXPECT_TRUE(renderer->PreloadPending());
    EXPECT_TRUE(renderer->PreloadSome(0));  // a zero budget still makes one
    EXPECT_EQ(renderer->CachedTextures(), 1u);
    int rounds = 1;
    while (renderer->PreloadSome(0)) ++rounds;
    // PreloadSome returns true while textures remain. The first call counts as round one, the
    // second makes rounds 2, and the third makes the last texture and returns false, so it is not
    // counted.
    EXPECT_EQ(rounds, 2);
    EXPECT_FALSE(renderer->PreloadPending());
    EXPECT_EQ(renderer->CachedTextures(), 3u);
}
