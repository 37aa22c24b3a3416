/*
 * Draws the busts of king, queen and jack from outlined polygons, ovals and lines at fixed
 * coordinates, made for a canvas of about 126 x 153 with the head centred on x = 63. The entry
 * function at the end chooses the robe's colour and passes the canvas to one of the three figures.
 * Each figure paints from back to front with shared helpers for robe, neck, face and hand. Later
 * shapes cover earlier ones, so the order of calls is part of the picture. No state is kept
 * between calls.
 */
#include "CourtFigure.h"

#include <cmath>
#include <vector>

namespace {
constexpr Color kInk{0.16f, 0.12f, 0.10f, 1};
constexpr Color kSkin{0.99f, 0.86f, 0.72f, 1};
constexpr Color kSkinShade{0.84f, 0.60f, 0.48f, 1};
constexpr Color kGold{0.96f, 0.76f, 0.16f, 1};
constexpr Color kBlue{0.16f, 0.34f, 0.72f, 1};
constexpr Color kWhite{0.98f, 0.98f, 0.96f, 1};
constexpr Color kSteel{0.80f, 0.83f, 0.88f, 1};
constexpr Color kLips{0.78f, 0.16f, 0.18f, 1};
// Width of the ink outline in pixels; Shape, Oval and Stroke all derive their outlines from it.
constexpr float kLine = 2.5f;

// Shapes with a dark outline, as printed court cards have: they stay readable small.
void Shape(PixelCanvas& c, const std::vector<Vec2>& points, Color fill) {
    c.FillPolygon(points, fill);
    // j starts at the last point, so the edge that closes the polygon is inked too. The line is
    // centred on the edge and reaches 1.25 pixels outside the given points.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i, ++i) c.Line(points[j], points[i], kLine, kInk);
}

// The outline is what remains visible of a larger ink ellipse under a smaller filled one. Both
// radii must stay above 1.25, half the line: a jewel of 2.2 keeps a fill of only 0.95.
void Oval(PixelCanvas& c, Vec2 centre, Vec2 radii, Color fill) {
    c.FillEllipse(centre, radii + Vec2(kLine / 2), kInk);
    c.FillEllipse(centre, radii - Vec2(kLine / 2), fill);
}

void Stroke(PixelCanvas& c, Vec2 a, Vec2 b, float thickness, Color fill) {
    // The ink line is 2.5 wider on each side, so a stroke of 6 takes up 11 pixels, round ends
    // included.
    c.Line(a, b, thickness + 2 * kLine, kInk);
    c.Line(a, b, thickness, fill);
}

// Moves each channel towards white by t: 0 leaves the colour as it is, 1 gives white. Alpha is
// kept.
Color Lighter(Color c, float t) { return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a}; }

void Face(PixelCanvas& c, Color brows, bool lips) {
    // The head covers x 44 to 82 and y 40 to 84. Hair beside it must be drawn before this call,
    // fringe, beard and headgear after it.
    Oval(c, {63, 62}, {19, 22}, kSkin);
    c.FillCircle({51, 71}, 4.5f, {0.95f, 0.55f, 0.55f, 0.35f});
    c.FillCircle({75, 71}, 4.5f, {0.95f, 0.55f, 0.55f, 0.35f});
    c.FillEllipse({56, 60}, {2.4f, 3}, kInk);
    c.FillEllipse({70, 60}, {2.4f, 3}, kInk);
    c.Line({51, 54}, {59, 53}, 2.2f, brows);
    c.Line({67, 53}, {75, 54}, 2.2f, brows);
    c.Line({63, 60}, {61, 69}, 2, kSkinShade);
    c.Line({61, 69}, {65, 70}, 2, kSkinShade);
    if (lips)
        c.FillEllipse({63, 77}, {5, 2.6f}, kLips);
    else
        c.Line({59, 77}, {67, 77}, 2.4f, kLips);
}

// Shoulders in the robe's colour with a band down the front.
void Robe(PixelCanvas& c, Color robe, Color band) {
    // The outer points lie beyond the canvas on the left, right and bottom, so the cloth runs off
    // those edges without an ink line, and none appears where the mirrored half joins.
    Shape(c, {{-4, 157}, {-4, 128}, {8, 112}, {34, 100}, {63, 97}, {92, 100}, {118, 112}, {130, 128}, {130, 157}},
          robe);
    const Color trim = Lighter(robe, 0.35f);
    c.Line({12, 114}, {36, 104}, 3, trim);
    c.Line({114, 114}, {90, 104}, 3, trim);
    Shape(c, {{53, 99}, {73, 99}, {80, 157}, {46, 157}}, band);
    for (float y : {118.0f, 134.0f, 150.0f}) Oval(c, {63, y}, {3, 3}, kGold);
}

// Starts at y = 80, above the chin at 84, so Face has to follow and cover its upper edge.
void Neck(PixelCanvas& c) { Shape(c, {{55, 80}, {71, 80}, {71, 101}, {55, 101}}, kSkin); }

// Drawn after the object it holds, so that the fingers lie on top.
void Hand(PixelCanvas& c, Vec2 at) { Oval(c, at, {7, 6.5f}, kSkin); }

void King(PixelCanvas& c, Color robe) {
    const Color hair{0.55f, 0.42f, 0.30f, 1};
    Robe(c, robe, kGold);
    // Ermine collar: white fur with dark tails.
    Shape(c, {{30, 104}, {63, 94}, {96, 104}, {90, 116}, {63, 108}, {36, 116}}, kWhite);
    for (float x : {40.0f, 52.0f, 74.0f, 86.0f}) c.FillEllipse({x, 108}, {1.6f, 2.6f}, kInk);
    Neck(c);
    // The face, drawn next, hides the inner part of both ovals and leaves hair showing only at the
    // sides.
    Oval(c, {43, 66}, {6, 14}, hair);
    Oval(c, {83, 66}, {6, 14}, hair);
    Face(c, hair, false);
    Shape(c, {{45, 66}, {51, 76}, {63, 81}, {75, 76}, {81, 66}, {80, 84}, {72, 96}, {63, 100}, {54, 96}, {46, 84}},
          hair);
    c.FillEllipse({57, 75}, {7, 2.8f}, hair);
    c.FillEllipse({69, 75}, {7, 2.8f}, hair);
    // The moustache largely covers the mouth that Face drew at y = 77, so another one is drawn
    // lower, on the beard.
    c.Line({60, 82}, {66, 82}, 2.2f, kLips);
    // Tall crown with four points and jewels on the band.
    Shape(c, {{40, 45}, {40, 22}, {50, 33}, {56, 13}, {63, 28}, {70, 13}, {76, 33}, {86, 22}, {86, 45}}, kGold);
    // Separates the crown's points from the band that carries the jewels.
    c.Line({41, 38}, {85, 38}, 2, kInk);
    for (Vec2 tip : {Vec2{40, 21}, Vec2{56, 12}, Vec2{70, 12}, Vec2{86, 21}}) Oval(c, tip, {3.5f, 3.5f}, kGold);
    Oval(c, {63, 41.5f}, {3, 2.5f}, kLips);
    Oval(c, {50, 41.5f}, {2.2f, 2.2f}, kBlue);
    Oval(c, {76, 41.5f}, {2.2f, 2.2f}, kBlue);
    // Upright sword in the right hand.
    Stroke(c, {106, 110}, {106, 12}, 6, kSteel);
    // The point has no outline of its own and sits over the round end of the blade.
    c.FillPolygon({{103, 12}, {109, 12}, {106, 4}}, kSteel);
    Stroke(c, {95, 110}, {117, 110}, 4, kGold);
    Stroke(c, {106, 114}, {106, 132}, 4, {0.45f, 0.28f, 0.14f, 1});
    Hand(c, {106, 124});
}

void Queen(PixelCanvas& c, Color robe) {
    const Color hair{0.50f, 0.24f, 0.12f, 1};
    // Veil behind the head, long hair falling to the shoulders.
    Shape(c, {{34, 44}, {63, 30}, {92, 44}, {102, 106}, {24, 106}}, kBlue);
    // Veil and hair both reach down to about y = 106, where the robe drawn next covers their lower
    // ends.
    Shape(c, {{40, 50}, {63, 38}, {86, 50}, {92, 104}, {80, 106}, {74, 72}, {52, 72}, {46, 106}, {34, 104}}, hair);
    Robe(c, robe, kBlue);
    // Low neckline with a string of pearls.
    Shape(c, {{44, 100}, {82, 100}, {72, 114}, {54, 114}}, kSkin);
    // Six pearls hang on a parabola from (48, 104) through a lowest level of 112 to (78, 104). The
    // limit is slightly above 1 because repeated adding of 0.2f may overshoot, which would lose
    // the last pearl.
    for (float t = 0; t <= 1.001f; t += 0.2f)
        Oval(c, {48 + 30 * t, 104 + 8 * (1 - (2 * t - 1) * (2 * t - 1))}, {2.2f, 2.2f}, kWhite);
    Neck(c);
    Face(c, hair, true);
    // A thin hairline across the forehead; the crown then covers its top.
    c.FillPolygon({{46, 52}, {63, 42}, {80, 52}, {72, 47}, {63, 46}, {54, 47}}, hair);
    // Lower crown with rounded points and pearls on top.
    Shape(c, {{44, 46}, {44, 31}, {53, 37}, {63, 24}, {73, 37}, {82, 31}, {82, 46}}, kGold);
    for (Vec2 tip : {Vec2{44, 29}, Vec2{63, 22}, Vec2{82, 29}}) Oval(c, tip, {3.2f, 3.2f}, kWhite);
    Oval(c, {63, 41}, {2.6f, 2.6f}, kLips);
    // A flower held in the right hand.
    Stroke(c, {101, 126}, {104, 90}, 2.5f, {0.20f, 0.55f, 0.25f, 1});
    for (int i = 0; i < 5; ++i) {
        // 1.2566 radians is a fifth of a turn. The first petal sits straight up at (104, 78), and
        // the gold centre is painted last to cover where the petals meet.
        const float a = static_cast<float>(i) * 1.2566f;
        Oval(c, Vec2{104, 84} + Vec2(std::sin(a), -std::cos(a)) * 6.0f, {4, 4}, {0.93f, 0.35f, 0.45f, 1});
    }
    Oval(c, {104, 84}, {3, 3}, kGold);
    Hand(c, {101, 122});
}

void Jack(PixelCanvas& c, Color robe) {
    const Color hair{0.78f, 0.55f, 0.20f, 1};
    Robe(c, robe, kGold);
    // Blue collar with a gold edge.
    Shape(c, {{34, 103}, {63, 96}, {92, 103}, {88, 112}, {63, 106}, {38, 112}}, kBlue);
    Neck(c);
    Oval(c, {45, 62}, {6, 13}, hair);
    Oval(c, {81, 62}, {6, 13}, hair);
    // The brows get a darker brown than the fair hair, so they stand out on the skin.
    Face(c, {0.45f, 0.30f, 0.12f, 1}, false);
    c.FillPolygon({{46, 50}, {63, 44}, {80, 50}, {80, 44}, {46, 44}}, hair);
    // Flat cap with a feather.
    Stroke(c, {86, 34}, {108, 8}, 3, kWhite);
    Stroke(c, {90, 34}, {112, 14}, 2, {0.85f, 0.15f, 0.15f, 1});
    Shape(c, {{38, 44}, {44, 24}, {63, 18}, {84, 24}, {90, 44}}, kBlue);
    // Covers the lower edge of the cap and the top of the fringe.
    Shape(c, {{34, 46}, {92, 46}, {90, 38}, {36, 38}}, kGold);
    // A halberd in the left hand.
    Stroke(c, {20, 150}, {20, 22}, 4, {0.55f, 0.36f, 0.18f, 1});
    // Spike and blade go over the upper end of the pole, and the hand over its shaft.
    Shape(c, {{20, 4}, {26, 20}, {14, 20}}, kSteel);
    Shape(c, {{22, 24}, {34, 18}, {36, 36}, {22, 32}}, kSteel);
    Hand(c, {20, 124});
}
}  // namespace

void DrawCourtFigure(PixelCanvas& half, char rank, Color suitColor) {
    // Black suits dress in a deep slate, which still shows the shoulder line.
    const Color robe = suitColor.r > 0.5f ? suitColor : Color{0.16f, 0.17f, 0.22f, 1};
    // Any rank other than K and Q draws the jack.
    if (rank == 'K')
        King(half, robe);
    else if (rank == 'Q')
        Queen(half, robe);
    else
        Jack(half, robe);
}
