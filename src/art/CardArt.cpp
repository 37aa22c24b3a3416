/*
 * Paints 250 x 350 playing cards out of glyphs and canvas shapes. A face starts as a copy of one
 * cached blank card, gets its corner marks, and then a large ace suit, a court portrait or a
 * layout of pips. Letters and suits go through one glyph cache that holds them in white, so a
 * single rendering serves both red and black cards through the blit's tint. The name given for a
 * face must already have passed the name check, since its letters are read without further tests.
 * Back, shadow and frame use neither cache.
 */
#include "CardArt.h"

#include <array>
#include <cmath>
#include <vector>

#include "CourtFigure.h"
#include "GlyphSource.h"

namespace {
constexpr Color kRed{0.80f, 0.08f, 0.10f, 1};
constexpr Color kBlack{0.08f, 0.08f, 0.10f, 1};
// The four-colour deck: diamonds blue and clubs green besides red hearts and black spades.
constexpr Color kBlue{0.05f, 0.25f, 0.75f, 1};
constexpr Color kGreen{0.02f, 0.45f, 0.15f, 1};
// Blank card, back, shadow and frame share this corner radius, so they fit when laid over each
// other.
constexpr float kRadius = 16;

// UTF-8 bytes of the suit sign; every letter other than H, D and C gives the spade.
const char* SuitGlyph(char suit) {
    switch (suit) {
        case 'H': return "\xE2\x99\xA5";  // U+2665
        case 'D': return "\xE2\x99\xA6";  // U+2666
        case 'C': return "\xE2\x99\xA3";  // U+2663
        default: return "\xE2\x99\xA0";   // U+2660
    }
}

// Pip centres in a 0..1 box for each count (standard layouts).
std::vector<Vec2> PipLayout(int n) {
    // x picks the left, middle or right column and y runs from 0 at the top to 1 at the bottom.
    const float l = 0.0f, m = 0.5f, r = 1.0f;
    switch (n) {
        case 2: return {{m, 0}, {m, 1}};
        case 3: return {{m, 0}, {m, 0.5f}, {m, 1}};
        case 4: return {{l, 0}, {r, 0}, {l, 1}, {r, 1}};
        case 5: return {{l, 0}, {r, 0}, {m, 0.5f}, {l, 1}, {r, 1}};
        case 6: return {{l, 0}, {r, 0}, {l, 0.5f}, {r, 0.5f}, {l, 1}, {r, 1}};
        case 7: return {{l, 0}, {r, 0}, {m, 0.25f}, {l, 0.5f}, {r, 0.5f}, {l, 1}, {r, 1}};
        case 8: return {{l, 0}, {r, 0}, {m, 0.25f}, {l, 0.5f}, {r, 0.5f}, {m, 0.75f}, {l, 1}, {r, 1}};
        case 9: return {{l, 0}, {r, 0}, {l, 1.0f / 3}, {r, 1.0f / 3}, {m, 0.5f}, {l, 2.0f / 3}, {r, 2.0f / 3}, {l, 1}, {r, 1}};
        case 10:
            return {{l, 0},          {r, 0},          {m, 1.0f / 6},  {l, 1.0f / 3}, {r, 1.0f / 3},
                    {l, 2.0f / 3},   {r, 2.0f / 3},   {m, 5.0f / 6},  {l, 1},        {r, 1}};
        // A count outside 2..10 gives a single pip in the centre.
        default: return {{m, 0.5f}};
    }
}
}  // namespace

bool CardArt::IsFaceName(const std::string& full) {
    const std::string name = WithoutFourColourMark(full);
    // The length is tested first, so that name[1] and the rank after it exist.
    if (name.size() < 3 || name[1] != '_') return false;
    if (std::string("CDHS").find(name[0]) == std::string::npos) return false;
    static const std::array<const char*, 13> ranks = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
    // The whole rest is compared, because "10" has two characters: "H_10" passes, "H_1" and
    // "H_10x" do not.
    const std::string rank = name.substr(2);
    for (const char* r : ranks)
        if (rank == r) return true;
    return false;
}

// The returned reference stays valid while more glyphs are added, because a std::map does not move
// its entries. A text that could not be rendered is kept as one clear pixel, so it draws nothing
// and is not tried again.
const PixelCanvas& CardArt::Glyph(const char* utf8, int size, bool bold) {
    auto key = std::make_tuple(std::string(utf8), size, bold);
    if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
    PixelCanvas canvas(1, 1);
    if (auto g = source.Render(utf8, size, bold)) {
        canvas = PixelCanvas(g->Width(), g->Height());
        canvas.Blit(*g, 0, 0);
    }
    return glyphs.emplace(std::move(key), std::move(canvas)).first->second;
}

void CardArt::DrawGlyph(PixelCanvas& c, const char* utf8, int size, bool bold, Color color, Vec2 centre,
                        bool rotate180) {
    const PixelCanvas& g = Glyph(utf8, size, bold);
    // Half the glyph's size is taken off the centre and rounded to a whole pixel: a glyph 31 wide
    // centred on x = 125 starts at 109.5, which becomes 110.
    c.Blit(g, static_cast<int>(std::lround(centre.x - g.Width() / 2.0f)),
           static_cast<int>(std::lround(centre.y - g.Height() / 2.0f)), rotate180, color);
}

void CardArt::DrawCorner(PixelCanvas& c, const std::string& rank, const char* suit, Color color) {
    PixelCanvas corner(56, 112);
    // The two-character "10" is drawn smaller than the other ranks to suit the 56-pixel box;
    // whatever reaches past the box is cut off.
    const PixelCanvas& r = Glyph(rank.c_str(), rank == "10" ? 44 : 52, true);
    corner.Blit(r, (56 - r.Width()) / 2, 0, false, color);
    DrawGlyph(corner, suit, 44, false, color, {28, 82});
    c.Blit(corner, 8, 10);
    // Also upright at the top right: in the fanned hand each card covers the left
    // side of the next, so that corner is the one a player sees.
    c.Blit(corner, kWidth - 8 - 56, 10);
    // The third copy is turned upside down and keeps the same margins from the opposite corner:
    // its box starts at x = 186, y = 228.
    c.Blit(corner, kWidth - 8 - 56, kHeight - 10 - 112, true);
}

void CardArt::DrawPips(PixelCanvas& c, int count, const char* suit, Color color) {
    // The box is centred on the card at (125, 175), with columns at x = 90, 125 and 160. The odd
    // pip of a seven, {0.5, 0.25}, lands at (125, 122.5).
    const Vec2 lo{90, 70}, span{70, 210};
    for (Vec2 p : PipLayout(count)) {
        const Vec2 at = lo + p * span;
        // Pips below the middle stand on their heads; the limit lies above 0.5, so a pip in the
        // middle row stays upright.
        DrawGlyph(c, suit, 56, false, color, at, p.y > 0.55f);
    }
}

void CardArt::DrawCourt(PixelCanvas& c, char rank, const char* suit, Color color) {
    // A framed double-ended portrait between the corners: the upper half is drawn once
    // and repeated upside down below, so the card reads the same either way up.
    constexpr int x = 64, y = 22, w = 122, h = 306;
    // Four columns wider than the frame: the blit at -2 trims two on each side, which puts the
    // figure's middle, x = 63, on the middle of the 122-pixel half.
    PixelCanvas figure(w + 4, h / 2, Color{0.98f, 0.95f, 0.86f, 1});
    DrawCourtFigure(figure, rank, color);
    // The suit beside the head, clear of what the figure holds or wears.
    DrawGlyph(figure, suit, 30, false, color, rank == 'J' ? Vec2{108, 66} : Vec2{20, 20});
    PixelCanvas half(w, h / 2);
    half.Blit(figure, -2, 0);
    c.Blit(half, x, y);
    // The halves meet at y = 175, the card's middle. The line and the frame come afterwards to
    // cover the seam and the cut edges.
    c.Blit(half, x, y + h / 2, true);
    c.Line({x + 2.0f, y + h / 2.0f}, {x + w - 2.0f, y + h / 2.0f}, 2, color);
    c.StrokeRoundRect(x, y, w, h, 6, 3, color);
}

std::string CardArt::WithoutFourColourMark(const std::string& name) {
    const std::string mark = FourColourMark;
    // The strict length test keeps the start position from wrapping below zero and leaves a name
    // that is nothing but the mark unchanged.
    if (name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0)
        return name.substr(0, name.size() - mark.size());
    return name;
}

PixelCanvas CardArt::Face(const std::string& full) {
    const std::string name = WithoutFourColourMark(full);
    // The names differ only when a mark was removed.
    const bool fourColours = name != full;
    if (!blank) {
        blank.emplace(kWidth, kHeight);
        // A grey card with a near-white one inset by 2 pixels leaves a thin grey edge.
        blank->FillRoundRect(0, 0, kWidth, kHeight, kRadius, {0.55f, 0.55f, 0.58f, 1});
        blank->FillRoundRect(2, 2, kWidth - 4, kHeight - 4, kRadius - 2, {0.99f, 0.99f, 0.97f, 1});
    }
    // Drawn on a copy, so the cached blank stays empty for the next card.
    PixelCanvas c = *blank;
    const char suitLetter = name[0];
    const std::string rank = name.substr(2);
    Color color = (suitLetter == 'H' || suitLetter == 'D') ? kRed : kBlack;
    if (fourColours && suitLetter == 'D') color = kBlue;
    if (fourColours && suitLetter == 'C') color = kGreen;
    const char* suit = SuitGlyph(suitLetter);
    DrawCorner(c, rank, suit, color);
    if (rank == "A") {
        DrawGlyph(c, suit, suitLetter == 'S' ? 200 : 170, false, color, {125, 175});
    } else if (rank == "J" || rank == "Q" || rank == "K") {
        DrawCourt(c, rank[0], suit, color);
    } else {
        // Only "2" to "10" may get here; std::stoi throws on text that is not a number.
        DrawPips(c, std::stoi(rank), suit, color);
    }
    return c;
}

PixelCanvas CardArt::Back() {
    PixelCanvas c(kWidth, kHeight);
    c.FillRoundRect(0, 0, kWidth, kHeight, kRadius, {0.96f, 0.96f, 0.94f, 1});
    const Color deep{0.12f, 0.20f, 0.55f, 1}, light{0.22f, 0.36f, 0.78f, 1};
    c.FillRoundRect(12, 12, kWidth - 24, kHeight - 24, 10, deep);
    // A diamond lattice inside the border.
    for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 12; ++gx) {
            // Odd rows shift by half the 19.5 step, which staggers the diamonds. The last column
            // falls beyond x = 230 in both kinds of row and is skipped.
            const Vec2 p{20 + gx * 19.5f + (gy % 2) * 9.75f, 20 + gy * 20.5f};
            if (p.x > kWidth - 20 || p.y > kHeight - 20) continue;
            c.FillPolygon({{p.x, p.y - 8}, {p.x + 7, p.y}, {p.x, p.y + 8}, {p.x - 7, p.y}}, light);
        }
    c.StrokeRoundRect(12, 12, kWidth - 24, kHeight - 24, 10, 3, {0.95f, 0.80f, 0.30f, 1});
    // Painted over the lattice to clear a plain field for the ring and the star.
    c.FillEllipse({125, 175}, {58, 76}, deep);
    c.StrokeCircle({125, 175}, 52, 5, {0.95f, 0.80f, 0.30f, 1});
    // A four-pointed star: it reads the same either way up, as a card back must.
    std::vector<Vec2> star;
    for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees alternate between radius 40 and 13, starting straight up, which
        // gives four long points.
        const float a = static_cast<float>(i) * 3.14159265f / 4, r = i % 2 == 0 ? 40.0f : 13.0f;
        star.push_back(Vec2(125, 175) + Vec2(std::sin(a), -std::cos(a)) * r);
    }
    c.FillPolygon(star, {0.95f, 0.80f, 0.30f, 1});
    return c;
}

PixelCanvas CardArt::Shadow() {
    PixelCanvas c(kWidth, kHeight);
    // The shape is 20 pixels smaller than the card on each side and moved 4 right and 6 down.
    // Softness 24 fades it out 12 pixels beyond its edge, at x = 246 and y = 348, so the canvas
    // does not cut it off.
    c.FillDistance(0, 0, kWidth, kHeight,
                   [](Vec2 p) { return PixelCanvas::RoundRectDistance(p, {129, 181}, {105, 155}, kRadius); },
                   {0, 0, 0, 0.45f}, 24);
    return c;
}

PixelCanvas CardArt::Frame() {
    PixelCanvas c(kWidth, kHeight);
    c.StrokeRoundRect(0, 0, kWidth, kHeight, kRadius, 9, {1.0f, 0.85f, 0.20f, 1});
    // Starts where the 9-pixel outer band ends, so the paler line adds an inner rim.
    c.StrokeRoundRect(9, 9, kWidth - 18, kHeight - 18, kRadius - 6, 4, {1.0f, 0.95f, 0.60f, 0.6f});
    return c;
}
