#pragma once
#include <filesystem>

// Writes every generated texture as <name>.png, the icon as app_icon.png and the
// seven sounds as <clip>.wav into a folder (to look at them, or to ship them).
// Returns the number of files that could not be written.
int ExportAssets(const std::filesystem::path& fontsDir, const std::filesystem::path& outDir);
