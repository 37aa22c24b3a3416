/*
 * Finds the asset folder by probing candidate folders for one font file, and keeps the hit in a
 * function-local static. Root() reads that same static, so it has nothing to give until a Find has
 * succeeded.
 */
#include "AssetPaths.h"

#include <system_error>
#include <vector>

namespace {
std::filesystem::path& RootPath() {
    static std::filesystem::path root;
    return root;
}
bool HasFonts(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::exists(dir / "fonts" / "DejaVuSans.ttf", ec);
}
}  // namespace

std::optional<std::filesystem::path> AssetPaths::Find(const std::filesystem::path& executableDir) {
    std::vector<std::filesystem::path> candidates = {
        executableDir / "assets",
        executableDir / CB_INSTALLED_ASSETS_FROM_BIN,
        executableDir / "share" / "callbreak",
        CB_SOURCE_ASSETS_DIR,
    };
    // The list order is the priority: the first folder with the font wins.
    for (const auto& dir : candidates)
        if (HasFonts(dir)) {
            std::error_code ec;
            auto canonical = std::filesystem::weakly_canonical(dir, ec);
            // If canonicalising fails, the path as listed still serves, since the font was just
            // seen there.
            RootPath() = ec ? dir : canonical;
            return RootPath();
        }
    return std::nullopt;
}

const std::filesystem::path& AssetPaths::Root() { return RootPath(); }

std::filesystem::path AssetPaths::ExecutableDir() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}
