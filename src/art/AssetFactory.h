#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PixelCanvas.h"

class CardArt;
class GlyphSource;

// The buttons' base colours; a face runs from 1.25 times its base at the top to
// the base at the bottom.
struct ButtonColors {
    static constexpr Color Green{0.08f, 0.42f, 0.15f, 1};
    static constexpr Color Red{0.66f, 0.12f, 0.10f, 1};
    static constexpr Color Blue{0.11f, 0.32f, 0.72f, 1};
    static constexpr Color Orange{0.60f, 0.24f, 0.0f, 1};
    static constexpr Color Gray{0.34f, 0.36f, 0.40f, 1};
    static constexpr float TopShade = 1.25f;
};

// Makes the pixels of every named texture and sprite in code: card faces, back,
// shadow and frame, the table felt, six avatars and the UI sprites.
class AssetFactory {
public:
    explicit AssetFactory(GlyphSource& glyphs);
    ~AssetFactory();

    // Every name the factory knows, cards first.
    static std::vector<std::string> Names();
    // The picture of a known name (and "app_icon"); empty for an unknown one.
    std::optional<PixelCanvas> Make(const std::string& name);
    // Border kept unstretched when the sprite is drawn larger (0: stretch whole).
    static int NineSliceBorder(const std::string& name);
    // The app's icon at any size: rounded corners, or (fullBleed) the felt to the edges
    // with the cards inside the middle 70%, which a launcher may cut to any shape.
    PixelCanvas AppIconAt(int size, bool fullBleed);

private:
    PixelCanvas Felt();
    PixelCanvas Avatar(int index);
    PixelCanvas Button(Color base);
    PixelCanvas Coin();
    PixelCanvas Gift();
    PixelCanvas TurnIndicator();
    PixelCanvas Icon(const std::string& name);
    PixelCanvas Star();
    PixelCanvas BannerAd();
    PixelCanvas InterstitialAd();
    PixelCanvas AppIcon();
    void Caption(PixelCanvas& c, const char* text, int size, bool bold, Color color, Vec2 centre);
    GlyphSource& glyphs;
    std::unique_ptr<CardArt> cards;
};
