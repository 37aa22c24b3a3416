/*
 * Opens the fonts behind a glyph source that lives for one call, passes it to the exporters, and
 * returns their results, added together when both run.
 */
#include "AssetExport.h"

#include "art/ArtExport.h"
#include "SdlFonts.h"
#include "SdlGlyphs.h"

int ExportAssets(const std::filesystem::path& fontsDir, const std::filesystem::path& outDir) {
    SdlFonts fonts;
    fonts.Open(fontsDir);
    SdlGlyphs glyphs(fonts);
    return ExportArt(glyphs, outDir) + ExportWebIcons(glyphs, outDir);
}

int ExportPageIcons(const std::filesystem::path& fontsDir, const std::filesystem::path& outDir) {
    SdlFonts fonts;
    fonts.Open(fontsDir);
    SdlGlyphs glyphs(fonts);
    return ExportWebIcons(glyphs, outDir);
}
