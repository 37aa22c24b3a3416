#pragma once
#include <filesystem>
#include <optional>

// Where the shipped assets (fonts) are: next to the executable, in
// ../share/callbreak, or in the source tree as a last resort.
class AssetPaths {
public:
    // The first folder holding fonts/DejaVuSans.ttf, searched from the executable's folder.
    static std::optional<std::filesystem::path> Find(const std::filesystem::path& executableDir);
    // The folder found by the last Find, empty when none.
    static const std::filesystem::path& Root();
    // The folder of the running executable.
    static std::filesystem::path ExecutableDir();
};
