#pragma once
#include <filesystem>

class GlyphSource;

// Writes every generated texture as <name>.png, the icon as app_icon.png and the
// sounds as <clip>.wav into a folder (to look at them, or to ship them).
// Returns the number of files that could not be written.
int ExportArt(GlyphSource& glyphs, const std::filesystem::path& outDir);
