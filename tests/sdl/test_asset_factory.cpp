/*
 * Checks the card game's drawn images and the search for its asset folder. The image tests share
 * one AssetFactory, built over real fonts from the source tree, and ask it for pictures by name.
 * They judge the returned canvas by counting or sampling pixels rather than against stored
 * reference pictures, so artwork may change as long as sizes, colours, transparency and
 * differences between images hold. The last test needs no fonts: it builds small folder trees on
 * disk and checks which one the search picks.
 */
#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "SdlTestSupport.h"
#include "art/AssetFactory.h"
#include "art/CardArt.h"
#include "hosts/sdl/AssetPaths.h"
#include "hosts/sdl/SdlFonts.h"
#include "hosts/sdl/SdlGlyphs.h"
#include "platform/ScratchFolder.h"

namespace {
// The three objects are static, so they are built once for the whole suite. Each is made from the
// one before it, and teardown deletes them in the opposite order.
class AssetFactoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fonts = new SdlFonts;
        // A failed open returns from here with glyphs and factory still null, which the deletes in
        // teardown accept.
        ASSERT_TRUE(fonts->Open(SourceFontsDir()));
        glyphs = new SdlGlyphs(*fonts);
        factory = new AssetFactory(*glyphs);
    }
    static void TearDownTestSuite() {
        delete factory;
        delete glyphs;
        delete fonts;
        // SDL_ttf is shut down last because its fonts have to be closed while the library is still
        // running.
        TTF_Quit();
    }
    static SdlFonts* fonts;
    static SdlGlyphs* glyphs;
    static AssetFactory* factory;
};
SdlFonts* AssetFactoryTest::fonts = nullptr;
SdlGlyphs* AssetFactoryTest::glyphs = nullptr;
AssetFactory* AssetFactoryTest::factory = nullptr;

// Pixels (within a box) that are strongly red, and that are dark.
struct Ink {
    int red = 0, dark = 0;
};
// The box is half open: x1 and y1 are not counted. Pixels under half opacity are skipped, and a
// colour that is neither strongly red nor dark adds to neither count.
Ink InkIn(const PixelCanvas& c, int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Color p = c.At(x, y);
            if (p.a < 0.5f) continue;
            if (p.r > 0.6f && p.g < 0.3f && p.b < 0.3f) ++ink.red;
            if (p.r < 0.2f && p.g < 0.2f && p.b < 0.2f) ++ink.dark;
        }
    return ink;
}

// The sizes are compared first, so the byte comparison never reads past the end of a smaller
// canvas.
bool SamePixels(const PixelCanvas& a, const PixelCanvas& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bytes(), a.Bytes() + a.Width() * a.Height() * 4, b.Bytes());
}
}  // namespace

TEST_F(AssetFactoryTest, EveryNamedAssetIsMadeAndNotBlank) {
    for (const std::string& name : AssetFactory::Names()) {
        const auto c = factory->Make(name);
        ASSERT_TRUE(c.has_value()) << name;
        std::set<uint32_t> colours;
        int opaque = 0;
        const int n = c->Width() * c->Height();
        for (int i = 0; i < n; ++i) {
            const uint8_t* p = c->Bytes() + static_cast<size_t>(i) * 4;
            // The four channel bytes are packed into one integer, so the set holds one entry per
            // distinct colour and alpha.
            colours.insert(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
            opaque += p[3] > 80 ? 1 : 0;
        }
        EXPECT_GT(colours.size(), 4u) << name << " looks blank";
        // At least a fiftieth must be visible: for a 250 by 350 card, more than 1750 of 87500
        // pixels.
        EXPECT_GT(opaque, n / 50) << name << " is almost transparent";
    }
}

TEST_F(AssetFactoryTest, CardsHaveTheCardSizeAndUnknownNamesGiveNothing) {
    for (const char* name : {"H_10", "S_A", "C_2", "D_K", "card_back", "card_shadow", "card_frame"}) {
        const auto c = factory->Make(name);
        ASSERT_TRUE(c) << name;
        EXPECT_EQ(c->Width(), 250) << name;
        EXPECT_EQ(c->Height(), 350) << name;
    }
    for (const char* name : {"H_1", "X_5", "H_11", "avatar_9", "nothing", ""}) EXPECT_FALSE(factory->Make(name)) << name;
}

TEST_F(AssetFactoryTest, HeartsAndDiamondsAreRedClubsAndSpadesBlackInTheCorner) {
    for (const char* suit : {"H", "D", "C", "S"})
        for (const char* rank : {"2", "7", "10", "J", "Q", "K", "A"}) {
            const std::string name = std::string(suit) + "_" + rank;
            // The box covers 56 by 112 pixels at the top left. More than 200 must have the suit's
            // ink and fewer than 20 the other.
            const Ink corner = InkIn(*factory->Make(name), 8, 10, 64, 122);
            const bool red = suit[0] == 'H' || suit[0] == 'D';
            EXPECT_GT(red ? corner.red : corner.dark, 200) << name;
            EXPECT_LT(red ? corner.dark : corner.red, 20) << name;
        }
}

TEST_F(AssetFactoryTest, EveryCardFaceIsDifferentAndCourtCardsAreToldApart) {
    std::vector<PixelCanvas> faces;
    // This relies on the card faces being the first 52 entries of Names().
    for (int i = 0; i < 52; ++i) faces.push_back(*factory->Make(AssetFactory::Names()[static_cast<size_t>(i)]));
    for (size_t a = 0; a < faces.size(); ++a)
        for (size_t b = a + 1; b < faces.size(); ++b) EXPECT_FALSE(SamePixels(faces[a], faces[b])) << a << " " << b;
    // The picture areas of J, Q and K of one suit differ even without the corners.
    const auto j = *factory->Make("S_J"), q = *factory->Make("S_Q"), k = *factory->Make("S_K");
    // This box is centred across the card and starts at x 80, clear of the corner box that ends at
    // 64.
    auto centre = [](const PixelCanvas& c) { return InkIn(c, 80, 70, 170, 130); };
    EXPECT_NE(centre(j).dark + centre(j).red * 1000, centre(q).dark + centre(q).red * 1000);
    EXPECT_NE(centre(q).dark, centre(k).dark);
}

TEST_F(AssetFactoryTest, ShadowAndFrameAreTransparentWhereTheyDrawNothing) {
    const auto shadow = *factory->Make("card_shadow");
    EXPECT_LT(shadow.At(0, 0).a, 0.05f);
    EXPECT_GT(shadow.At(129, 181).a, 0.3f);
    const auto frame = *factory->Make("card_frame");
    EXPECT_EQ(frame.At(125, 175).a, 0.0f);
    EXPECT_GT(frame.At(125, 3).a, 0.9f);
}

TEST_F(AssetFactoryTest, AvatarsAreRoundAndDistinct) {
    std::vector<PixelCanvas> avatars;
    for (int i = 0; i < 6; ++i) avatars.push_back(*factory->Make("avatar_" + std::to_string(i)));
    for (const auto& a : avatars) {
        EXPECT_EQ(a.At(2, 2).a, 0.0f);  // outside the circle
        EXPECT_EQ(a.At(64, 64).a, 1.0f);
    }
    for (size_t a = 0; a < avatars.size(); ++a)
        for (size_t b = a + 1; b < avatars.size(); ++b) EXPECT_FALSE(SamePixels(avatars[a], avatars[b]));
}

TEST(AssetPaths, TheProgramFindsItsAssetsBesideItBeforeTheInstalledDataFolder) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::vector<std::string> withFonts;  // folders below the prefix that hold the fonts
        std::string found;
    } cases[] = {{"installed", {"share/callbreak"}, "share/callbreak"},
                 {"beside the program and installed", {"bin/assets", "share/callbreak"}, "bin/assets"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder prefix;
        fs::create_directories(prefix / "bin");
        for (const std::string& folder : c.withFonts) {
            fs::create_directories(prefix.path / folder / "fonts");
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the search runs.
            std::ofstream(prefix.path / folder / "fonts" / "DejaVuSans.ttf") << "font";
        }
        const auto found = AssetPaths::Find(prefix / "bin");
        ASSERT_TRUE(found.has_value());
        // The expected path is made canonical too, since the scratch folder may be reached through
        // a symbolic link.
        EXPECT_EQ(*found, fs::weakly_canonical(prefix.path / c.found));
    }
}
