#pragma once
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "PixelCanvas.h"

class GlyphSource;

// Paints playing cards from their names ("H_10", "S_A", "card_back").
class CardArt {
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 350;

    explicit CardArt(GlyphSource& source) : source(source) {}
    // A face name with this mark at its end paints the four-colour deck ("D_7~4").
    static constexpr const char* FourColourMark = "~4";
    // True for the 52 face names "<C|D|H|S>_<2..10|J|Q|K|A>", with or without the mark.
    static bool IsFaceName(const std::string& name);
    static std::string WithoutFourColourMark(const std::string& name);
    // The face of a card name; call only when IsFaceName holds.
    PixelCanvas Face(const std::string& name);
    PixelCanvas Back();
    // A soft shadow under the card, transparent elsewhere.
    PixelCanvas Shadow();
    // A bright frame along the card's edge, transparent inside.
    PixelCanvas Frame();

private:
    void DrawGlyph(PixelCanvas& c, const char* utf8, int size, bool bold, Color color, Vec2 centre,
                   bool rotate180 = false);
    void DrawCorner(PixelCanvas& c, const std::string& rank, const char* suit, Color color);
    void DrawPips(PixelCanvas& c, int count, const char* suit, Color color);
    void DrawCourt(PixelCanvas& c, char rank, const char* suit, Color color);
    // Glyphs and the blank card are drawn once and reused for every card.
    const PixelCanvas& Glyph(const char* utf8, int size, bool bold);
    std::map<std::tuple<std::string, int, bool>, PixelCanvas> glyphs;
    std::optional<PixelCanvas> blank;
    GlyphSource& source;
};
