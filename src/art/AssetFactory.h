#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PixelCanvas.h"

class CardArt;
class GlyphSource;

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
