#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "MathTypes.h"

// A world quad projected to the screen. Corners in pixels, in the order of the
// texture's bottom-left, bottom-right, top-right, top-left.
struct DrawQuad {
    std::array<Vec2, 4> corners;
    std::array<float, 4> cornerDepths;
    float depth = 0;  // distance of the centre from the camera
    std::string texture;
    Color tint;
    std::string objectName;
};

enum class TextAlign { Left, Center, Right };

// A UI element in screen pixels (x, y of the top-left corner, origin top-left).
struct DrawUi {
    enum Kind { Rect, Image, Text } kind = Rect;
    float x = 0, y = 0, w = 0, h = 0;
    std::string texture;  // images
    Color color;          // alpha already multiplied by canvas groups
    std::string text;     // texts
    float fontSize = 0;   // pixels
    TextAlign align = TextAlign::Center;
    bool bold = false;
    std::string objectName;
};

// What one frame shows: world quads back to front, then the UI in order.
struct DrawList {
    Color clearColor{0.05f, 0.25f, 0.12f, 1};
    std::vector<DrawQuad> world;
    std::vector<DrawUi> ui;
};

// A hash of everything a list shows: equal lists give equal prints, so a host
// redraws only when the print changed.
uint64_t Fingerprint(const DrawList& list);

class FrameDraw {
public:
    // Builds the draw list of the current state for the main camera and canvases.
    static DrawList Build();
};
