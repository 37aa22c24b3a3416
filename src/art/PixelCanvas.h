#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/MathTypes.h"

// An RGBA image drawn in code: anti-aliased shapes from signed distances, blended
// over what is there (straight alpha). The asset factory paints every texture here.
class PixelCanvas {
public:
    PixelCanvas(int width, int height, Color fill = Color::Clear());
    // Takes width * height RGBA pixels as they are (a shorter buffer is padded clear).
    PixelCanvas(int width, int height, std::vector<uint8_t> rgba);

    int Width() const { return width; }
    int Height() const { return height; }
    // The colour of the pixel at (x, y); bytes are R, G, B, A in memory order.
    Color At(int x, int y) const;
    const uint8_t* Bytes() const { return bytes.data(); }
    // Overwrites one pixel (no blending).
    void Set(int x, int y, Color c);

    // Blends `color` with coverage from a signed distance (negative inside), over a box.
    // `distance` is called once a pixel: a template, so it is inlined into the loop.
    template <class Distance>
    void FillDistance(float x0, float y0, float x1, float y1, const Distance& distance, Color color,
                      float softness = 1) {
        const int ix0 = std::max(0, static_cast<int>(std::floor(x0 - softness)));
        const int iy0 = std::max(0, static_cast<int>(std::floor(y0 - softness)));
        const int ix1 = std::min(width, static_cast<int>(std::ceil(x1 + softness)) + 1);
        const int iy1 = std::min(height, static_cast<int>(std::ceil(y1 + softness)) + 1);
        for (int y = iy0; y < iy1; ++y)
            for (int x = ix0; x < ix1; ++x) {
                const float d = distance(Vec2{x + 0.5f, y + 0.5f});
                const float coverage = std::clamp(0.5f - d / softness, 0.0f, 1.0f);
                if (coverage > 0) BlendPixel(x, y, color, coverage);
            }
    }
    void FillRoundRect(float x, float y, float w, float h, float radius, Color color, float softness = 1);
    // A ring along the inside of a rounded rectangle.
    void StrokeRoundRect(float x, float y, float w, float h, float radius, float thickness, Color color);
    void FillCircle(Vec2 centre, float radius, Color color, float softness = 1);
    void StrokeCircle(Vec2 centre, float radius, float thickness, Color color);
    void FillEllipse(Vec2 centre, Vec2 radii, Color color);
    void FillPolygon(const std::vector<Vec2>& points, Color color);
    // A thick line with round ends.
    void Line(Vec2 a, Vec2 b, float thickness, Color color);
    // Vertical gradient inside a rounded rectangle.
    void GradientRoundRect(float x, float y, float w, float h, float radius, Color top, Color bottom);
    // Blends another canvas at (x, y), optionally turned by 180 degrees and tinted.
    void Blit(const PixelCanvas& src, int x, int y, bool rotate180 = false, Color tint = Color::White());

    // A smaller copy (area-averaged with premultiplied alpha, so edges stay clean).
    PixelCanvas Downscaled(int newWidth, int newHeight) const;

    // Signed distances used by the shapes.
    static float RoundRectDistance(Vec2 p, Vec2 centre, Vec2 half, float radius);
    static float PolygonDistance(Vec2 p, const std::vector<Vec2>& points);

private:
    // A channel in 0..1 as a byte, rounded half up (as std::lround, without its call).
    static uint8_t ToByte(float v) {
        const float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f;
        return scaled >= 0 ? static_cast<uint8_t>(std::floor(static_cast<double>(scaled) + 0.5)) : 0;
    }
    void BlendPixel(int x, int y, Color c, float coverage) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
        if (a <= 0) return;
        uint8_t* p = &bytes[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
        const float da = p[3] / 255.0f;
        const float outA = a + da * (1 - a);
        auto mix = [&](uint8_t d, float s) { return outA <= 0 ? 0.0f : (s * a + (d / 255.0f) * da * (1 - a)) / outA; };
        p[0] = ToByte(mix(p[0], c.r));
        p[1] = ToByte(mix(p[1], c.g));
        p[2] = ToByte(mix(p[2], c.b));
        p[3] = ToByte(outA);
    }
    int width, height;
    std::vector<uint8_t> bytes;
};
