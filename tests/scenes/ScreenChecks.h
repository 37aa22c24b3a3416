#pragma once
// Checks over a frame's draw list: what pokes out of the window, and where a
// text's glyphs lie (estimated from the font size, wrapped as the renderers wrap).
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DrawList.h"

struct Box {
    float x0, y0, x1, y1;
};

inline bool BoxesApart(const Box& a, const Box& b) { return a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0; }

// A text's lines: words wrapped at its box's width, about 0.55 em per character.
inline std::vector<std::string> EstimatedLines(const DrawUi& u) {
    const float em = 0.55f * u.fontSize;
    std::vector<std::string> lines;
    std::istringstream words(u.text);
    std::string word, line;
    while (words >> word) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && em * static_cast<float>(candidate.size()) > u.w) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A line's width as the shipped fonts (DejaVu Sans, Sans Bold) draw it, near enough
// to tell whether a short label fits its button: capitals, digits, spaces and
// small letters by their average advances.
inline float EstimatedLineWidth(const std::string& line, float fontSize, bool bold) {
    float em = 0;
    for (const char c : line) {
        if (c >= 'A' && c <= 'Z') em += bold ? 0.80f : 0.72f;
        else if (c >= '0' && c <= '9') em += bold ? 0.70f : 0.64f;
        else if (c == ' ') em += bold ? 0.35f : 0.32f;
        else if (c >= 'a' && c <= 'z') em += bold ? 0.66f : 0.60f;
        else em += 0.45f;
    }
    return em * fontSize;
}

// A text's glyphs (lines of about 1.2 em, centred in its box), or any other element's box.
inline Box GlyphsOrBox(const DrawUi& u) {
    if (u.kind != DrawUi::Text) return {u.x, u.y, u.x + u.w, u.y + u.h};
    const std::vector<std::string> lines = EstimatedLines(u);
    size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    const float width = std::min(u.w, 0.55f * u.fontSize * static_cast<float>(longest));
    const float height = lines.size() <= 1 ? u.fontSize : 1.2f * u.fontSize * static_cast<float>(lines.size());
    const float cx = u.x + u.w / 2, cy = u.y + u.h / 2;
    const float x0 = u.align == TextAlign::Left ? u.x : u.align == TextAlign::Right ? u.x + u.w - width : cx - width / 2;
    return {x0, cy - height / 2, x0 + width, cy + height / 2};
}

// Everything drawn that is partly on screen must be wholly on screen (a panel
// parked above the window is wholly off it); the felt and the dimming layers
// cover the window by design.
inline std::vector<std::string> Outside(const DrawList& list, int w, int h) {
    std::vector<std::string> bad;
    const float W = static_cast<float>(w), H = static_cast<float>(h), slack = 1;
    auto check = [&](const Box& b, const std::string& what) {
        const bool touches = b.x1 > 0 && b.x0 < W && b.y1 > 0 && b.y0 < H;
        const bool inside = b.x0 >= -slack && b.y0 >= -slack && b.x1 <= W + slack && b.y1 <= H + slack;
        if (touches && !inside) bad.push_back(what);
    };
    for (const DrawQuad& q : list.world) {
        if (q.texture == "table_felt") continue;
        Box b{1e9f, 1e9f, -1e9f, -1e9f};
        for (const Vec2& c : q.corners)
            b = {std::min(b.x0, c.x), std::min(b.y0, c.y), std::max(b.x1, c.x), std::max(b.y1, c.y)};
        check(b, "card " + q.texture);
    }
    for (const DrawUi& u : list.ui) {
        if (u.objectName.find("Background") != std::string::npos || u.objectName == "InterstitialAd") continue;
        if (u.color.a <= 0.001f) continue;
        check(GlyphsOrBox(u), (u.kind == DrawUi::Text ? "text " + u.text : "ui " + u.objectName));
    }
    return bad;
}
