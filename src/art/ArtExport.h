#pragma once
#include <filesystem>

class GlyphSource;

// Writes every generated texture as <name>.png, the icon as app_icon.png and the
// sounds as <clip>.wav into a folder (to look at them, or to ship them).
// Returns the number of files that could not be written.
int ExportArt(GlyphSource& glyphs, const std::filesystem::path& outDir);

// Writes the browser page's icons into a folder: icon-192.png, icon-512.png,
// icon-maskable-512.png (full bleed, for launchers that cut their own shape),
// apple-touch-icon.png (180) and favicon.png (32). Returns the number of failures.
int ExportWebIcons(GlyphSource& glyphs, const std::filesystem::path& outDir);
