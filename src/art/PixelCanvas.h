#pragma once
#include <cstdint>
#include <functional>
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
    void FillDistance(float x0, float y0, float x1, float y1, const std::function<float(Vec2)>& distance,
                      Color color, float softness = 1);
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
    void BlendPixel(int x, int y, Color c, float coverage);
    int width, height;
    std::vector<uint8_t> bytes;
};
