/*
 * Checks the generated card art and sound clips by measuring their pixels and samples, without
 * comparing them to stored files. BlockGlyphs stands in for the font, so the art tests need none
 * installed and can see which texts were requested. The sound tests share small helpers that turn
 * a clip into a peak, a measure of sudden jumps, a loudness curve or a relative spread, and then
 * set limits on those numbers.
 */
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
    // Requests are logged before the font check, so they are recorded whether or not a glyph comes
    // back.
    std::vector<std::tuple<std::string, int, bool>> asked;
    std::optional<PixelCanvas> Render(const std::string& utf8, int pixelSize, bool bold) override {
        asked.emplace_back(utf8, pixelSize, bold);
        if (!haveFont) return std::nullopt;
        // Half as wide as tall: size 52 gives a 26 by 52 block. White lets the caller's tint show
        // unchanged.
        return PixelCanvas(pixelSize / 2, pixelSize, Color::White());
    }
};

// Counts pixels whose red, green and blue each lie within 0.05 of the wanted colour; alpha plays
// no part. The right and bottom edges are exclusive.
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
    // The stub's block for size 52 has 1,352 pixels, so 300 leaves ample room for how the corner
    // is laid out.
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
    // The same corner and colour as above must now count zero, which shows that the earlier pixels
    // came from the glyph and not from other art.
    EXPECT_EQ(OpaqueIn(*plain, 8, 10, 64, 60, {0.80f, 0.08f, 0.10f, 1}), 0) << "no text without a font";
}

TEST(Art, OnlyTheFiftyTwoCardNamesAreFaces) {
    int faces = 0;
    // Names also lists art that is not a card face, so the faces are counted by the predicate and
    // not by the length of the list.
    for (const auto& n : AssetFactory::Names()) faces += CardArt::IsFaceName(n) ? 1 : 0;
    EXPECT_EQ(faces, 52);
    EXPECT_FALSE(CardArt::IsFaceName("S_1"));
    EXPECT_FALSE(CardArt::IsFaceName("card_back"));
    EXPECT_TRUE(CardArt::IsFaceName("D_10"));
}

TEST(Art, CourtFiguresAreDoubleEndedInsideTheirFrameInTheSuitsColour) {
    BlockGlyphs glyphs;
    CardArt art(glyphs);
    // A number card serves as the reference for bare margins beside the frame.
    const PixelCanvas blank = art.Face("S_2");
    // Adds up the differences of four channels, alpha included, so small deviations count
    // together.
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
                // Compares a pixel with its partner after a half turn about the box's centre: (64,
                // 22) is paired with (185, 327). The -1 is needed because x1 and y1 lie just
                // outside the box.
                unlike += near(p, c.At(x0 + x1 - 1 - x, y0 + y1 - 1 - y)) ? 0 : 1;
                const bool red = p.r > 0.6f && p.g < 0.3f && p.b < 0.3f, dark = p.r < 0.3f && p.g < 0.3f && p.b < 0.3f;
                suitInk += (name[0] == 'H' || name[0] == 'D' ? red : dark) ? 1 : 0;
            }
        EXPECT_EQ(unlike, 0) << name << " does not read the same upside down";
        // The box is 122 by 306, or 37,332 pixels, so more than 4,666 of them must be in the
        // suit's red or dark ink.
        EXPECT_GT(suitInk, (x1 - x0) * (y1 - y0) / 8) << name << ": the robe is not in the suit's colour";
        int outside = 0;
        // These middle rows stay clear of the corner marks, which may differ from the blank card.
        // Columns 63 and 186 are passed over to allow the frame's edge one pixel on each side.
        for (int y = 124; y < 226; ++y)
            for (int x = 4; x < 246; ++x)
                if ((x < x0 - 1 || x > x1) && !near(c.At(x, y), blank.At(x, y))) ++outside;
        EXPECT_EQ(outside, 0) << name << " draws outside its frame";
    }
}

// Bytes must come back without scaling or alpha premultiplication. A 2 by 2 canvas needs 16 bytes;
// given four, its last pixel reads as transparent.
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
        // Sample count over sample rate is the length in seconds, allowed to be off by 5 ms.
        EXPECT_NEAR(samples.size() / static_cast<double>(SoundSynth::kSampleRate), length, 0.005) << name;
        int peak = 0;
        for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 3000) << name;
        // Making a clip twice must give equal samples, so any noise in it has to start from a
        // fixed state.
        EXPECT_EQ(samples, SoundSynth::Make(name)) << name << " is not repeatable";
    }
    EXPECT_TRUE(SoundSynth::Make("unknown").empty());
    EXPECT_EQ(SoundSynth::Names().size(), 7u);
}


namespace {
double Peak(const std::vector<int16_t>& s) {
    int most = 0;
    for (int16_t v : s) most = std::max(most, std::abs(static_cast<int>(v)));
    return most;
}

// The largest fourth difference: a step or a kink in the wave shows at full size,
// while tones under ~2 kHz stay far below it.
double WorstKink(const std::vector<int16_t>& s) {
    // The weights 1, -4, 6, -4, 1 cancel slow curves. A bare step of 100 yields 100, -300, 300,
    // -100, so the result is three times its height. Fewer than five samples give 0.
    double worst = 0;
    for (size_t i = 4; i < s.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(s[i]) - 4.0 * s[i - 1] + 6.0 * s[i - 2] - 4.0 * s[i - 3] +
                                         static_cast<double>(s[i - 4])));
    return worst;
}

// Loudness in windows of 1 ms.
std::vector<double> RmsPerMs(const std::vector<int16_t>& s) {
    const size_t w = SoundSynth::kSampleRate / 1000;
    std::vector<double> out;
    // A last window that is not full is dropped, since its loudness would not compare with the
    // others.
    for (size_t at = 0; at + w <= s.size(); at += w) {
        double sum = 0;
        for (size_t i = at; i < at + w; ++i) sum += static_cast<double>(s[i]) * s[i];
        out.push_back(std::sqrt(sum / static_cast<double>(w)));
    }
    return out;
}

// Standard deviation divided by the mean, so the result does not depend on scale: 10 and 20 give 5
// / 15, about 0.33. The list must not be empty and its mean must not be zero.
double Spread(const std::vector<double>& v) {
    double mean = 0, var = 0;
    for (double x : v) mean += x / static_cast<double>(v.size());
    for (double x : v) var += (x - mean) * (x - mean) / static_cast<double>(v.size());
    return std::sqrt(var) / mean;
}
}  // namespace

TEST(SoundSynth, NoClipStartsOrEndsWithAJumpOrClips) {
    for (const auto& name : SoundSynth::Names()) {
        const auto s = SoundSynth::Make(name);
        ASSERT_FALSE(s.empty()) << name;
        EXPECT_LT(Peak(s), 0.95 * 32767) << name << " reaches full scale";
        int flat = 0;  // neighbours both at the top: a clipped crest
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i] == s[i - 1] && std::abs(static_cast<int>(s[i])) > 0.8 * 32767) ++flat;
        EXPECT_EQ(flat, 0) << name;
        EXPECT_LT(std::abs(static_cast<int>(s.front())), 100) << name << " starts with a click";
        EXPECT_LT(std::abs(static_cast<int>(s.back())), 100) << name << " ends with a click";
    }
    // The tunes' notes start, overlap and end without a step anywhere.
    for (const char* name : {"hand_win", "game_win", "game_lose"}) {
        const auto s = SoundSynth::Make(name);
        // The limit scales with the clip's own loudness: at a peak of 20,000 it is 400, which a
        // bare jump of 134 already exceeds.
        EXPECT_LT(WorstKink(s), 0.02 * Peak(s)) << name << " clicks where its notes join";
    }
}

TEST(SoundSynth, ACardPlayIsAShortTransientWithABodyAndTheShuffleIsVariedRiffles) {
    // A card: most of its sound within 50 ms, and a body under 600 Hz.
    const auto card = SoundSynth::Make("card_playing");
    const auto loud = RmsPerMs(card);
    double total = 0, early = 0;
    for (size_t i = 0; i < loud.size(); ++i) {
        // Squared loudness is proportional to energy, so early / total is the share of the sound's
        // energy in the first 50 windows.
        total += loud[i] * loud[i];
        if (i < 50) early += loud[i] * loud[i];
    }
    EXPECT_GT(early / total, 0.85) << "the card sound drags on";
    double low = 0, lowEnergy = 0, allEnergy = 0;
    // Coefficient of a one-pole low-pass at 600 Hz. The loop moves low a fraction of the way
    // towards each sample, so fast changes mostly average out and slow ones remain.
    const double a = 1 - std::exp(-2 * 3.14159265 * 600.0 / SoundSynth::kSampleRate);
    for (int16_t v : card) {
        low += (v - low) * a;
        lowEnergy += low * low;
        allEnergy += static_cast<double>(v) * v;
    }
    EXPECT_GT(lowEnergy / allEnergy, 0.3) << "the card sound has no body";

    // The shuffle: many separate flicks, neither evenly spaced nor equally loud.
    const auto shuffle = RmsPerMs(SoundSynth::Make("card_shuffle"));
    double loudest = 0;
    for (double v : shuffle) loudest = std::max(loudest, v);
    std::vector<double> onsets, peaks;
    for (size_t i = 3; i < shuffle.size(); ++i) {
        // A flick starts where a window reaches 15 % of the loudest and at least twice the level
        // three windows earlier; the loop starts at 3 so that this window exists.
        if (shuffle[i] < 0.15 * loudest || shuffle[i] < 2 * shuffle[i - 3]) continue;
        // Windows closer than 5 to the last onset belong to the same flick's rise and are not
        // counted again.
        if (!onsets.empty() && static_cast<double>(i) - onsets.back() < 5) continue;
        onsets.push_back(static_cast<double>(i));
        // A flick may still be swelling at its onset, so its peak is taken over up to four
        // windows, cut off at the clip's end.
        peaks.push_back(*std::max_element(shuffle.begin() + static_cast<long>(i),
                                          shuffle.begin() + static_cast<long>(std::min(i + 4, shuffle.size()))));
    }
    // Stops the test here if there are too few onsets, so Spread below gets at least 19 gaps.
    ASSERT_GE(onsets.size(), 20u) << "a riffle has many cards";
    std::vector<double> gaps;
    for (size_t i = 1; i < onsets.size(); ++i) gaps.push_back(onsets[i] - onsets[i - 1]);
    EXPECT_GT(Spread(gaps), 0.12) << "the riffle ticks like a clock";
    EXPECT_GT(Spread(peaks), 0.12) << "every card of the riffle sounds the same";
}
