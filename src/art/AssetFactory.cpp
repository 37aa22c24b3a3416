/*
 * Paints the game's pictures in code, without image files. Make turns a name into a canvas: card
 * names go to CardArt, the others to the painters here, and an unknown name gives nullopt. Names
 * lists what can be asked for, so the two have to be kept in step. The painters work back to
 * front, later shapes covering earlier ones, with y growing downwards, and text comes from the
 * GlyphSource through Caption.
 */
#include "AssetFactory.h"

#include <algorithm>
#include <cmath>

#include "CardArt.h"
#include "GlyphSource.h"

namespace {
// A name added here also needs a branch in Make, or Make returns nullopt for it. A new ui_icon_
// name needs one in Icon too, or it comes out as the light bulb.
const char* const kUiNames[] = {"ui_panel", "ui_round", "ui_button_green", "ui_button_red", "ui_button_blue",
                                "ui_button_orange", "ui_button_gray", "ui_coin", "ui_gift", "ui_turn_indicator",
                                "ui_icon_settings", "ui_icon_sound_on", "ui_icon_sound_off", "ui_icon_close",
                                "ui_icon_hint", "ui_banner_ad", "ui_interstitial_ad", "ui_star"};
constexpr Color kWhite = Color::White();

// Scales the colour and leaves alpha alone. Channels are capped at 1, so 0.9 at 1.15 gives 1, not
// 1.035; there is no lower cap, so k must not be negative.
Color Shade(Color c, float k) { return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), c.a}; }

// A small hash for repeatable texture noise.
float Noise(int x, int y) {
    // Unsigned arithmetic, because the products are meant to wrap around. The low 16 bits are
    // mapped to 0 to 1, both ends included, and the same pixel gives the same value on each run.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
}  // namespace

AssetFactory::AssetFactory(GlyphSource& g) : glyphs(g), cards(std::make_unique<CardArt>(g)) {}
// Defined here, where CardArt is a complete type, as the unique_ptr needs to delete it.
AssetFactory::~AssetFactory() = default;

// Lists 80 names: 52 faces from C_2 to S_A, 4 table and card pieces, 6 avatars and 18 interface
// pictures. app_icon is not among them.
std::vector<std::string> AssetFactory::Names() {
    std::vector<std::string> names;
    for (const char* suit : {"C", "D", "H", "S"})
        for (const char* rank : {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"})
            names.push_back(std::string(suit) + "_" + rank);
    for (const char* n : {"card_back", "card_shadow", "card_frame", "table_felt"}) names.emplace_back(n);
    for (int i = 0; i < 6; ++i) names.push_back("avatar_" + std::to_string(i));
    for (const char* n : kUiNames) names.emplace_back(n);
    return names;
}

// The borders are wider than the corner radii drawn below, 40 against 36 for the panel and 36
// against 30 for the buttons, so stretching the middle leaves the corner curves alone. 0 means the
// picture has no such border.
int AssetFactory::NineSliceBorder(const std::string& name) {
    if (name == "ui_panel") return 40;
    if (name.rfind("ui_button_", 0) == 0) return 36;
    return 0;
}

std::optional<PixelCanvas> AssetFactory::Make(const std::string& name) {
    if (CardArt::IsFaceName(name)) return cards->Face(name);
    if (name == "card_back") return cards->Back();
    if (name == "card_shadow") return cards->Shadow();
    if (name == "card_frame") return cards->Frame();
    if (name == "table_felt") return Felt();
    // The length and digit tests keep the index inside Avatar's six-entry tables: avatar_5 passes,
    // while avatar_6 and avatar_10 fall through to nullopt.
    if (name.rfind("avatar_", 0) == 0 && name.size() == 8 && name[7] >= '0' && name[7] <= '5') return Avatar(name[7] - '0');
    if (name == "ui_panel") {
        PixelCanvas c(128, 128);
        c.FillRoundRect(0, 0, 128, 128, 36, kWhite);
        return c;
    }
    if (name == "ui_round") {
        PixelCanvas c(128, 128);
        c.FillCircle({64, 64}, 63, kWhite);
        return c;
    }
    // Deep enough that a white label keeps a contrast of 4.5:1 over the whole face.
    if (name == "ui_button_green") return Button(ButtonColors::Green);
    if (name == "ui_button_red") return Button(ButtonColors::Red);
    if (name == "ui_button_blue") return Button(ButtonColors::Blue);
    if (name == "ui_button_orange") return Button(ButtonColors::Orange);
    if (name == "ui_button_gray") return Button(ButtonColors::Gray);
    if (name == "ui_coin") return Coin();
    if (name == "ui_gift") return Gift();
    if (name == "ui_turn_indicator") return TurnIndicator();
    // Takes any name with this prefix, so an unlisted one gets Icon's last branch rather than
    // nullopt.
    if (name.rfind("ui_icon_", 0) == 0) return Icon(name);
    if (name == "ui_star") return Star();
    if (name == "ui_banner_ad") return BannerAd();
    if (name == "ui_interstitial_ad") return InterstitialAd();
    if (name == "app_icon") return AppIcon();
    return std::nullopt;
}

// Centres the text on the given point, cutting to whole pixels: a text 101 wide around x 364
// starts at 313. If the glyph source renders nothing, the picture simply stays without its
// caption.
void AssetFactory::Caption(PixelCanvas& c, const char* text, int size, bool bold, Color color, Vec2 centre) {
    const auto g = glyphs.Render(text, size, bold);
    if (!g) return;
    c.Blit(*g, static_cast<int>(centre.x - g->Width() / 2.0f), static_cast<int>(centre.y - g->Height() / 2.0f), false,
           color);
}

PixelCanvas AssetFactory::Felt() {
    // Drawn at half the nominal 1024 size: it is stretched over the whole table anyway.
    const int n = 512;
    PixelCanvas c(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Offsets from the centre, scaled so that the middle of an edge is at distance 1. The
            // light falls from 1.25 at the centre to 1.15 halfway to an edge and 0.85 at the edge;
            // the cap keeps the corners, where the sum reaches 2, from getting darker still.
            const float dx = (x - n / 2.0f) / (n / 2.0f), dy = (y - n / 2.0f) / (n / 2.0f);
            const float light = 1.25f - 0.4f * std::min(1.0f, dx * dx + dy * dy);
            // Grain only darkens, by up to 8 percent, so the strongest green is 0.42 * 1.25 =
            // 0.525 and no channel needs clamping.
            const float grain = 0.92f + 0.08f * Noise(x, y);
            const float k = light * grain;
            c.Set(x, y, {0.07f * k, 0.42f * k, 0.20f * k, 1});
        }
    c.StrokeCircle({n / 2.0f, n / 2.0f}, 150, 3, {1, 1, 1, 0.10f});
    return c;
}

// index must be 0 to 5, as it is used unchecked in three tables; Make sees to that. Odd indexes
// get long hair, 2 and 4 a beard, 5 the glasses band.
PixelCanvas AssetFactory::Avatar(int index) {
    static const Color backs[6] = {{0.90f, 0.35f, 0.30f, 1}, {0.25f, 0.55f, 0.90f, 1}, {0.95f, 0.70f, 0.15f, 1},
                                   {0.45f, 0.75f, 0.35f, 1}, {0.65f, 0.40f, 0.85f, 1}, {0.20f, 0.75f, 0.75f, 1}};
    static const Color skins[6] = {{0.98f, 0.82f, 0.68f, 1}, {0.80f, 0.60f, 0.45f, 1}, {0.60f, 0.42f, 0.30f, 1},
                                   {0.95f, 0.76f, 0.60f, 1}, {0.70f, 0.50f, 0.38f, 1}, {0.99f, 0.86f, 0.74f, 1}};
    static const Color hairs[6] = {{0.20f, 0.12f, 0.08f, 1}, {0.90f, 0.75f, 0.30f, 1}, {0.10f, 0.10f, 0.10f, 1},
                                   {0.55f, 0.25f, 0.10f, 1}, {0.30f, 0.30f, 0.35f, 1}, {0.75f, 0.35f, 0.15f, 1}};
    PixelCanvas c(128, 128);
    // The coloured disc is 4 pixels smaller in radius than the white one, which leaves a white
    // ring.
    c.FillCircle({64, 64}, 63, kWhite);
    c.FillCircle({64, 64}, 59, backs[index]);
    c.FillEllipse({64, 122}, {42, 30}, Shade(backs[index], 0.6f));  // shoulders
    const bool longHair = index % 2 == 1;
    // Painted before the face, so that only the part around the head stays visible.
    if (longHair) c.FillEllipse({64, 70}, {36, 42}, hairs[index]);
    c.FillCircle({64, 62}, 28, skins[index]);
    // The height cycles through 14, 17 and 20, so index 5 gets 20.
    c.FillEllipse({64, 40}, {30, 14 + index % 3 * 3.0f}, hairs[index]);  // hair top
    c.FillCircle({53, 60}, 4, {0.1f, 0.1f, 0.1f, 1});
    c.FillCircle({75, 60}, 4, {0.1f, 0.1f, 0.1f, 1});
    // Painted before the mouth, which lies within the beard's area and would otherwise be covered.
    if (index == 2 || index == 4) c.FillEllipse({64, 82}, {16, 7}, hairs[index]);  // beard
    c.Line({56, 76}, {64, 79}, 3, {0.65f, 0.20f, 0.20f, 1});
    c.Line({64, 79}, {72, 76}, 3, {0.65f, 0.20f, 0.20f, 1});
    if (index == 5) c.Line({36, 52}, {92, 52}, 4, {0.15f, 0.15f, 0.15f, 1});  // glasses band
    return c;
}

// The dark plate spans y 4 to 96 and the face 0 to 88, so an 8-pixel lip shows below the face and
// makes the button look raised.
PixelCanvas AssetFactory::Button(Color base) {
    PixelCanvas c(192, 96);
    c.FillRoundRect(0, 4, 192, 92, 30, Shade(base, 0.55f));
    c.GradientRoundRect(0, 0, 192, 88, 30, Shade(base, ButtonColors::TopShade), base);
    c.StrokeRoundRect(0, 0, 192, 88, 30, 2, {1, 1, 1, 0.35f});
    return c;
}

PixelCanvas AssetFactory::Coin() {
    PixelCanvas c(128, 128);
    // The darker disc sits 4 pixels lower than the face, so its edge shows below as the coin's
    // thickness. The ring and the sign share the face's centre, y 62.
    c.FillCircle({64, 66}, 60, {0.70f, 0.45f, 0.05f, 1});
    c.FillCircle({64, 62}, 60, {0.98f, 0.78f, 0.15f, 1});
    c.StrokeCircle({64, 62}, 46, 5, {0.85f, 0.58f, 0.08f, 1});
    Caption(c, "$", 64, true, {0.80f, 0.52f, 0.05f, 1}, {64, 62});
    return c;
}

PixelCanvas AssetFactory::Gift() {
    PixelCanvas c(128, 128);
    const Color box{0.90f, 0.20f, 0.35f, 1}, ribbon{1.0f, 0.85f, 0.25f, 1};
    c.FillRoundRect(14, 50, 100, 72, 8, box);
    // The lid overhangs the box by 6 pixels on each side. The ribbon runs from the lid's top, y
    // 38, to the box's bottom, y 122, so it has to be painted after both.
    c.FillRoundRect(8, 38, 112, 22, 6, Shade(box, 1.15f));
    c.FillRoundRect(56, 38, 16, 84, 2, ribbon);
    c.FillEllipse({46, 30}, {18, 11}, ribbon);
    c.FillEllipse({82, 30}, {18, 11}, ribbon);
    c.FillCircle({64, 34}, 8, Shade(ribbon, 0.85f));
    return c;
}

PixelCanvas AssetFactory::TurnIndicator() {
    PixelCanvas c(128, 128);
    // The function gives the distance to a circle of radius 40: negative inside, 0 on the line,
    // positive outside.
    c.FillDistance(0, 0, 128, 128, [](Vec2 p) { return glm::length(p - Vec2(64, 64)) - 40; },
                   {1.0f, 0.95f, 0.40f, 0.55f}, 40);
    // An arrow pointing down, mirrored about x 64. The smaller, paler one painted over it leaves
    // the first visible as an outline.
    c.FillPolygon({{64, 112}, {24, 60}, {46, 60}, {46, 16}, {82, 16}, {82, 60}, {104, 60}}, {1.0f, 0.80f, 0.10f, 1});
    c.FillPolygon({{64, 100}, {36, 66}, {52, 66}, {52, 24}, {76, 24}, {76, 66}, {92, 66}}, {1.0f, 0.95f, 0.45f, 1});
    return c;
}

PixelCanvas AssetFactory::Icon(const std::string& name) {
    PixelCanvas c(128, 128);
    if (name == "ui_icon_settings") {
        for (int i = 0; i < 8; ++i) {
            // Eight teeth, 45 degrees apart. They start at radius 30, inside the disc of 40
            // painted next, so no gap shows at their roots.
            const float a = static_cast<float>(i) * 3.14159265f / 4;
            const Vec2 d{std::cos(a), std::sin(a)};
            c.Line(Vec2(64) + d * 30.0f, Vec2(64) + d * 54.0f, 18, kWhite);
        }
        c.FillCircle({64, 64}, 40, kWhite);
        c.FillDistance(0, 0, 128, 128, [](Vec2 p) { return glm::length(p - Vec2(64)) - 16; }, {0.3f, 0.3f, 0.3f, 1});
    } else if (name == "ui_icon_sound_on" || name == "ui_icon_sound_off") {
        c.FillPolygon({{16, 48}, {40, 48}, {70, 20}, {70, 108}, {40, 80}, {16, 80}}, kWhite);
        if (name == "ui_icon_sound_on") {
            for (float r : {26.0f, 46.0f})
                c.FillDistance(70, 10, 124, 118,
                               [r](Vec2 p) {
                                   // A band 8 pixels wide around radius r, cut off left of x 82 by
                                   // taking the larger of two distances. For r 26 the point (90,
                                   // 64) gives max(-4, -8) = -4 and is inside; (38, 64) gives
                                   // max(-4, 44) = 44 and is outside.
                                   const float ring = std::abs(glm::length(p - Vec2(64)) - r) - 4;
                                   return std::max(ring, 82 - p.x);
                               },
                               kWhite);
        } else {
            c.Line({84, 44}, {116, 84}, 10, {1, 0.3f, 0.3f, 1});
            c.Line({116, 44}, {84, 84}, 10, {1, 0.3f, 0.3f, 1});
        }
    } else if (name == "ui_icon_close") {
        c.Line({30, 30}, {98, 98}, 18, kWhite);
        c.Line({98, 30}, {30, 98}, 18, kWhite);
    } else {  // hint: a light bulb
        c.FillCircle({64, 52}, 34, kWhite);
        c.FillRoundRect(46, 78, 36, 20, 4, kWhite);
        c.FillRoundRect(50, 102, 28, 12, 5, kWhite);
    }
    return c;
}

PixelCanvas AssetFactory::Star() {
    PixelCanvas c(128, 128);
    std::vector<Vec2> pts;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, starting straight up and alternating between tip and
        // notch: the first is (64, 8), the second about (79, 48). The centre is at y 68 because
        // the star reaches 60 up but only about 49 down.
        const float a = -3.14159265f / 2 + static_cast<float>(i) * 3.14159265f / 5;
        const float r = i % 2 == 0 ? 60.0f : 25.0f;
        pts.push_back(Vec2(64, 68) + Vec2(std::cos(a), std::sin(a)) * r);
    }
    c.FillPolygon(pts, {1.0f, 0.85f, 0.15f, 1});
    return c;
}

PixelCanvas AssetFactory::BannerAd() {
    PixelCanvas c(728, 90);
    c.GradientRoundRect(0, 0, 728, 90, 8, {0.16f, 0.20f, 0.45f, 1}, {0.08f, 0.10f, 0.25f, 1});
    c.StrokeRoundRect(0, 0, 728, 90, 8, 3, {1.0f, 0.80f, 0.20f, 1});
    Caption(c, "CALL BREAK  \xE2\x99\xA0  Play daily, win more coins!", 28, true, kWhite, {364, 45});
    return c;
}

PixelCanvas AssetFactory::InterstitialAd() {
    PixelCanvas c(1280, 720);
    c.GradientRoundRect(0, 0, 1280, 720, 0, {0.10f, 0.35f, 0.20f, 1}, {0.03f, 0.12f, 0.07f, 1});
    Caption(c, "CALL BRIDGE", 120, true, {1.0f, 0.85f, 0.25f, 1}, {640, 220});
    Caption(c, "Try the variant: first to 30 wins", 52, false, kWhite, {640, 360});
    // Four discs at x 460, 580, 700 and 820, centred on 640, pale and red in turn.
    for (int i = 0; i < 4; ++i)
        c.FillCircle({460 + i * 120.0f, 520}, 40, i % 2 ? Color{0.9f, 0.2f, 0.2f, 1} : Color{0.95f, 0.95f, 0.95f, 1});
    Caption(c, "House ad", 28, false, {1, 1, 1, 0.6f}, {640, 660});
    return c;
}

PixelCanvas AssetFactory::AppIcon() {
    PixelCanvas c(256, 256);
    c.GradientRoundRect(0, 0, 256, 256, 48, {0.12f, 0.55f, 0.28f, 1}, {0.04f, 0.28f, 0.13f, 1});
    PixelCanvas back = cards->Back(), ace = cards->Face("S_A");
    // Two cards fanned: the back behind, the ace of spades in front (scaled to half size).
    auto half = [](const PixelCanvas& src) {
        PixelCanvas out(src.Width() / 2, src.Height() / 2);
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x) {
                Color sum{0, 0, 0, 0};
                // Averages a 2x2 block with each colour weighted by its alpha. Two opaque white
                // and two clear pixels give white at alpha 0.5; a plain average would mix in the
                // clear pixels' colour and leave a dark or tinted fringe at the card's edge.
                for (int k = 0; k < 4; ++k) {
                    const Color p = src.At(x * 2 + k % 2, y * 2 + k / 2);
                    sum = {sum.r + p.r * p.a / 4, sum.g + p.g * p.a / 4, sum.b + p.b * p.a / 4, sum.a + p.a / 4};
                }
                // The test avoids dividing by zero where all four pixels are clear; such a pixel
                // is left unset.
                if (sum.a > 0) out.Set(x, y, {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a});
            }
        return out;
    };
    c.Blit(half(back), 40, 34);
    c.Blit(half(ace), 92, 50);
    return c;
}

PixelCanvas AssetFactory::AppIconAt(int size, bool fullBleed) {
    // Painted at 512 (the cards at their own size) and scaled down.
    constexpr int kBig = 512;
    // The same layout as AppIcon at twice the size: radius 96 for 48, and cards at (80, 68) and
    // (184, 100) for (40, 34) and (92, 50).
    PixelCanvas c(kBig, kBig);
    c.GradientRoundRect(0, 0, kBig, kBig, fullBleed ? 0 : 96, {0.12f, 0.55f, 0.28f, 1}, {0.04f, 0.28f, 0.13f, 1});
    // The cards get a canvas of their own, so they can be shrunk while the background still fills
    // the whole square.
    PixelCanvas fan(kBig, kBig);
    fan.Blit(cards->Back(), 80, 68);
    fan.Blit(cards->Face("S_A"), 184, 100);
    if (fullBleed) {
        // The fan spans x 80..434, y 68..450: centred inside the safe circle.
        const int small = kBig * 7 / 10;
        const PixelCanvas shrunk = fan.Downscaled(small, small);
        c.Blit(shrunk, (kBig - small) / 2 - 3, (kBig - small) / 2 - 7);
    } else {
        c.Blit(fan, 0, 0);
    }
    return size == kBig ? c : c.Downscaled(size, size);
}
