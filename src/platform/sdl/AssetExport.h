#pragma once
#include <filesystem>

// Writes the generated art and sounds into a folder with the shipped fonts
// (see ExportArt). Returns the number of files that could not be written.
int ExportAssets(const std::filesystem::path& fontsDir, const std::filesystem::path& outDir);
