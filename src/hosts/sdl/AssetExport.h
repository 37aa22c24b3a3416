#pragma once
#include <filesystem>

// Writes the generated art, sounds and the page's icons into a folder with the shipped
// fonts (see ExportArt, ExportWebIcons). Returns the number of files that could not be written.
int ExportAssets(const std::filesystem::path& fontsDir, const std::filesystem::path& outDir);
// Only the browser page's icons.
int ExportPageIcons(const std::filesystem::path& fontsDir, const std::filesystem::path& outDir);
