/*
 * Paints anti-aliased shapes into an RGBA byte buffer stored row by row, four bytes a pixel. Most
 * shapes only supply a bounding box and a signed distance, negative inside; FillDistance samples
 * it at pixel centres and turns it into coverage. Every drawing call blends over what is already
 * there, so the order of calls matters, while Set overwrites. Drawing outside the canvas is
 * allowed, because the blending step drops those pixels.
 */
#include "PixelCanvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

PixelCanvas::PixelCanvas(int w, int h, Color fill)
    : width(w), height(h), bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = ToByte(fill.r), bytes[i + 1] = ToByte(fill.g);
        bytes[i + 2] = ToByte(fill.b), bytes[i + 3] = ToByte(fill.a);
    }
}

PixelCanvas::PixelCanvas(int w, int h, std::vector<uint8_t> rgba) : width(w), height(h), bytes(std::move(rgba)) {
    // Brings the buffer to exactly width * height * 4 bytes, which the indexing elsewhere relies
    // on; a longer one is cut off.
    bytes.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
}

Color PixelCanvas::At(int x, int y) const {
    // There is no range check here, unlike in Set: x and y must lie on the canvas.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {bytes[i] / 255.0f, bytes[i + 1] / 255.0f, bytes[i + 2] / 255.0f, bytes[i + 3] / 255.0f};
}

void PixelCanvas::Set(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &bytes[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    p[0] = ToByte(c.r), p[1] = ToByte(c.g), p[2] = ToByte(c.b), p[3] = ToByte(c.a);
}

float PixelCanvas::RoundRectDistance(Vec2 p, Vec2 centre, Vec2 half, float radius) {
    // abs folds the point into one quadrant, and the radius shrinks the box to the centres of its
    // corner arcs. With half size (50, 30) and radius 10, a point 55 right of the centre gives q =
    // (15, -20) and distance 15 - 10 = 5; the centre itself gives -20 - 10 = -30.
    const Vec2 q = glm::abs(p - centre) - half + Vec2(radius);
    return glm::length(glm::max(q, Vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

float PixelCanvas::PolygonDistance(Vec2 p, const std::vector<Vec2>& v) {
    // Distances stay squared until the end, so one square root is enough. At least one point is
    // required.
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const Vec2 e = v[j] - v[i], w = p - v[i];
        // The clamp keeps the nearest point on the edge itself; beyond an end, that end counts.
        const Vec2 b = w - e * std::clamp(glm::dot(w, e) / glm::dot(e, e), 0.0f, 1.0f);
        d = std::min(d, glm::dot(b, b));
        // The sign flips for each edge that crosses the point's height on one side of it, so an
        // odd number means inside, whichever way the points run. Pairing >= with < counts a corner
        // shared by two edges once.
        const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

void PixelCanvas::FillRoundRect(float x, float y, float w, float h, float radius, Color color, float softness) {
    const Vec2 c{x + w / 2, y + h / 2}, half{w / 2, h / 2};
    FillDistance(x, y, x + w, y + h, [&](Vec2 p) { return RoundRectDistance(p, c, half, radius); }, color,
                 softness);
}

void PixelCanvas::StrokeRoundRect(float x, float y, float w, float h, float radius, float thickness, Color color) {
    const Vec2 c{x + w / 2, y + h / 2}, half{w / 2, h / 2};
    FillDistance(x, y, x + w, y + h,
                 [&](Vec2 p) {
                     const float d = RoundRectDistance(p, c, half, radius);
                     // Negative only between the outer edge and `thickness` inside it. For
                     // thickness 3, d = -1 gives -1 (painted), while d = -5 gives 2 (left alone).
                     return std::max(d, -d - thickness);
                 },
                 color);
}

void PixelCanvas::FillCircle(Vec2 centre, float radius, Color color, float softness) {
    FillDistance(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius,
                 [&](Vec2 p) { return glm::length(p - centre) - radius; }, color, softness);
}

void PixelCanvas::StrokeCircle(Vec2 centre, float radius, float thickness, Color color) {
    // The ring lies wholly inside the radius: with radius 52 and thickness 5 it runs from 47 to
    // 52, and its middle at 49.5 gives -2.5.
    FillDistance(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius,
                 [&](Vec2 p) { return std::abs(glm::length(p - centre) - radius + thickness / 2) - thickness / 2; },
                 color);
}

void PixelCanvas::FillEllipse(Vec2 centre, Vec2 radii, Color color) {
    // An approximate distance, exact along the shorter axis and too small along the longer one,
    // where the edge turns out slightly softer. With radii 58 and 76, one pixel past the long end
    // measures about 0.76. Both radii must be above zero.
    const float k = std::min(radii.x, radii.y);
    FillDistance(centre.x - radii.x, centre.y - radii.y, centre.x + radii.x, centre.y + radii.y,
                 [&](Vec2 p) { return (glm::length((p - centre) / radii) - 1) * k; }, color);
}

void PixelCanvas::FillPolygon(const std::vector<Vec2>& points, Color color) {
    // Fewer than three points enclose no area; this also protects the access to points[0].
    if (points.size() < 3) return;
    Vec2 lo = points[0], hi = points[0];
    for (Vec2 p : points) lo = glm::min(lo, p), hi = glm::max(hi, p);
    FillDistance(lo.x, lo.y, hi.x, hi.y, [&](Vec2 p) { return PolygonDistance(p, points); }, color);
}

void PixelCanvas::Line(Vec2 a, Vec2 b, float thickness, Color color) {
    const float r = thickness / 2;
    // The box grows by half the thickness to make room for the round ends.
    const Vec2 lo = glm::min(a, b) - Vec2(r), hi = glm::max(a, b) + Vec2(r);
    FillDistance(lo.x, lo.y, hi.x, hi.y,
                 [&](Vec2 p) {
                     const Vec2 pa = p - a, ba = b - a;
                     // t is the nearest position along the line, held between its two ends. The
                     // small minimum avoids dividing by zero when a equals b, which then draws a
                     // round dot.
                     const float t = std::clamp(glm::dot(pa, ba) / std::max(glm::dot(ba, ba), 1e-6f), 0.0f, 1.0f);
                     return glm::length(pa - ba * t) - r;
                 },
                 color);
}

void PixelCanvas::GradientRoundRect(float x, float y, float w, float h, float radius, Color top, Color bottom) {
    const Vec2 c{x + w / 2, y + h / 2}, half{w / 2, h / 2};
    // Has its own loop because the colour changes from row to row, whereas FillDistance takes a
    // single colour.
    const int y0 = std::max(0, static_cast<int>(y)), y1 = std::min(height, static_cast<int>(std::ceil(y + h)) + 1);
    const int x0 = std::max(0, static_cast<int>(x)), x1 = std::min(width, static_cast<int>(std::ceil(x + w)) + 1);
    for (int py = y0; py < y1; ++py) {
        // Measured at the row's centre: with y = 0 and h = 100 the first row gets 0.005 and the
        // last 0.995. The height must not be zero.
        const float t = std::clamp((py + 0.5f - y) / h, 0.0f, 1.0f);
        const Color col{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                        top.b + (bottom.b - top.b) * t, top.a + (bottom.a - top.a) * t};
        for (int px = x0; px < x1; ++px) {
            const float d = RoundRectDistance({px + 0.5f, py + 0.5f}, c, half, radius);
            // The same edge as FillDistance with softness 1: half covered at distance 0, full from
            // half a pixel inside.
            const float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (coverage > 0) BlendPixel(px, py, col, coverage);
        }
    }
}

void PixelCanvas::Blit(const PixelCanvas& src, int x, int y, bool rotate180, Color tint) {
    for (int sy = 0; sy < src.height; ++sy)
        for (int sx = 0; sx < src.width; ++sx) {
            // Turning by 180 degrees mirrors both axes when reading: in a source 56 wide, column 0
            // takes its pixel from column 55.
            const int rx = rotate180 ? src.width - 1 - sx : sx, ry = rotate180 ? src.height - 1 - sy : sy;
            const uint8_t* p =
                &src.bytes[(static_cast<size_t>(ry) * static_cast<size_t>(src.width) + static_cast<size_t>(rx)) * 4];
            if (p[3] == 0) continue;
            // The source alpha goes in as coverage and the tint multiplies every channel, so a
            // white glyph takes on exactly the tint's colour.
            BlendPixel(x + sx, y + sy, {p[0] / 255.0f * tint.r, p[1] / 255.0f * tint.g, p[2] / 255.0f * tint.b, 1},
                       p[3] / 255.0f * tint.a);
        }
}

PixelCanvas PixelCanvas::Downscaled(int nw, int nh) const {
    PixelCanvas out(nw, nh);
    const float sx = static_cast<float>(width) / static_cast<float>(nw);
    const float sy = static_cast<float>(height) / static_cast<float>(nh);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            // Each target pixel averages a block of source pixels. Going from 10 to 4 columns
            // gives blocks starting at 0, 2, 5 and 7, so none is counted twice. At least one
            // source pixel is taken, even if the target is larger.
            const int x0 = static_cast<int>(static_cast<float>(x) * sx), x1 = std::max(x0 + 1, static_cast<int>(static_cast<float>(x + 1) * sx));
            const int y0 = static_cast<int>(static_cast<float>(y) * sy), y1 = std::max(y0 + 1, static_cast<int>(static_cast<float>(y + 1) * sy));
            float r = 0, g = 0, b = 0, a = 0;
            int n = 0;
            for (int yy = y0; yy < std::min(y1, height); ++yy)
                for (int xx = x0; xx < std::min(x1, width); ++xx, ++n) {
                    const uint8_t* p = &bytes[(static_cast<size_t>(yy) * static_cast<size_t>(width) + static_cast<size_t>(xx)) * 4];
                    const float pa = p[3] / 255.0f;
                    // Colours are weighted by alpha, so clear pixels do not darken an edge: one
                    // opaque red and one clear pixel give pure red at alpha 0.5.
                    r += p[0] * pa, g += p[1] * pa, b += p[2] * pa, a += pa;
                }
            // A fully clear block stays clear, and the division by a below is avoided.
            if (n == 0 || a <= 0) continue;
            out.Set(x, y, {r / a / 255.0f, g / a / 255.0f, b / a / 255.0f, a / static_cast<float>(n)});
        }
    return out;
}
