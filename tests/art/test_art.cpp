#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "art/AssetFactory.h"
#include "art/CardArt.h"
#include "art/GlyphSource.h"
#include "art/SoundSynth.h"

namespace {
// Answers every text with a solid block of the asked size, or nothing (no font).
class BlockGlyphs : public GlyphSource {
public:
    bool haveFont = true;
    std::vector<std::tuple<std::string, int, bool>> asked;
    std::optional<PixelCanvas> Render(const std::string& utf8, int pixelSize, bool bold) override {
        asked.emplace_back(utf8, pixelSize, bold);
        if (!haveFont) return std::nullopt;
        return PixelCanvas(pixelSize / 2, pixelSize, Color::White());
    }
};

int OpaqueIn(const PixelCanvas& c, int x0, int y0, int x1, int y1, Color near) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Color p = c.At(x, y);
            if (std::abs(p.r - near.r) < 0.05f && std::abs(p.g - near.g) < 0.05f && std::abs(p.b - near.b) < 0.05f) ++n;
        }
    return n;
}
}  // namespace

TEST(Art, TextComesFromTheGlyphSourceTintedAndWithoutAFontTheArtIsStillMade) {
    BlockGlyphs glyphs;
    AssetFactory factory(glyphs);
    const auto face = factory.Make("H_Q");
    ASSERT_TRUE(face);
    // The corner's rank is asked bold at its size and blended in the suit's red.
    EXPECT_NE(std::find(glyphs.asked.begin(), glyphs.asked.end(), std::make_tuple(std::string("Q"), 52, true)),
              glyphs.asked.end());
    EXPECT_GT(OpaqueIn(*face, 8, 10, 64, 60, {0.80f, 0.08f, 0.10f, 1}), 300);

    BlockGlyphs none;
    none.haveFont = false;
    AssetFactory bare(none);
    auto names = AssetFactory::Names();
    names.emplace_back("app_icon");
    for (const auto& name : names) {
        const auto c = bare.Make(name);
        ASSERT_TRUE(c) << name;
        EXPECT_GT(c->Width(), 0) << name;
    }
    const auto plain = bare.Make("H_Q");
    EXPECT_EQ(OpaqueIn(*plain, 8, 10, 64, 60, {0.80f, 0.08f, 0.10f, 1}), 0) << "no text without a font";
}

TEST(Art, OnlyTheFiftyTwoCardNamesAreFaces) {
    int faces = 0;
    for (const auto& n : AssetFactory::Names()) faces += CardArt::IsFaceName(n) ? 1 : 0;
    EXPECT_EQ(faces, 52);
    EXPECT_FALSE(CardArt::IsFaceName("S_1"));
    EXPECT_FALSE(CardArt::IsFaceName("card_back"));
    EXPECT_TRUE(CardArt::IsFaceName("D_10"));
}

TEST(Art, CourtFiguresAreDoubleEndedInsideTheirFrameInTheSuitsColour) {
    BlockGlyphs glyphs;
    CardArt art(glyphs);
    const PixelCanvas blank = art.Face("S_2");
    auto near = [](Color a, Color b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) + std::abs(a.a - b.a) < 0.08f;
    };
    // The frame's box, and the margins beside it that only the corners may use.
    constexpr int x0 = 64, x1 = 186, y0 = 22, y1 = 328;
    for (const char* name : {"C_J", "C_Q", "C_K", "D_J", "D_Q", "D_K", "H_J", "H_Q", "H_K", "S_J", "S_Q", "S_K"}) {
        const PixelCanvas c = art.Face(name);
        int unlike = 0, suitInk = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Color p = c.At(x, y);
                unlike += near(p, c.At(x0 + x1 - 1 - x, y0 + y1 - 1 - y)) ? 0 : 1;
                const bool red = p.r > 0.6f && p.g < 0.3f && p.b < 0.3f, dark = p.r < 0.3f && p.g < 0.3f && p.b < 0.3f;
                suitInk += (name[0] == 'H' || name[0] == 'D' ? red : dark) ? 1 : 0;
            }
        EXPECT_EQ(unlike, 0) << name << " does not read the same upside down";
        EXPECT_GT(suitInk, (x1 - x0) * (y1 - y0) / 8) << name << ": the robe is not in the suit's colour";
        int outside = 0;
        for (int y = 124; y < 226; ++y)
            for (int x = 4; x < 246; ++x)
                if ((x < x0 - 1 || x > x1) && !near(c.At(x, y), blank.At(x, y))) ++outside;
        EXPECT_EQ(outside, 0) << name << " draws outside its frame";
    }
}

TEST(Art, RawPixelsAreTakenAsTheyAre) {
    const PixelCanvas c(2, 1, std::vector<uint8_t>{1, 2, 3, 4, 250, 251, 252, 253});
    EXPECT_EQ(c.Bytes()[1], 2);
    EXPECT_EQ(c.Bytes()[7], 253);
    const PixelCanvas shortBuffer(2, 2, std::vector<uint8_t>{9, 9, 9, 9});
    EXPECT_EQ(shortBuffer.At(1, 1).a, 0.0f);
}

TEST(SoundSynth, EverySoundHasItsClipLengthAndIsAudible) {
    const std::pair<const char*, double> clips[] = {{"button_click", 0.08}, {"card_playing", 0.15}, {"game_win", 1.2},
                                                    {"card_shuffle", 0.6},  {"card_deal", 0.1},     {"game_lose", 1.0},
                                                    {"hand_win", 0.4}};
    for (const auto& [name, length] : clips) {
        const auto samples = SoundSynth::Make(name);
        EXPECT_NEAR(samples.size() / static_cast<double>(SoundSynth::kSampleRate), length, 0.005) << name;
        int peak = 0;
        for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 3000) << name;
        EXPECT_EQ(samples, SoundSynth::Make(name)) << name << " is not repeatable";
    }
    EXPECT_TRUE(SoundSynth::Make("unknown").empty());
    EXPECT_EQ(SoundSynth::Names().size(), 7u);
}

