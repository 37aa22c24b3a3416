#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

// A fresh folder under the temporary directory, removed with everything in it
// unless the test asked to keep it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "cb-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (keep) std::cerr << "kept " << path.string() << " to look into\n";
        else if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Leaves the folder where it is (say, after a failure worth looking into).
    void Keep() { keep = !path.empty(); }

    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    // Files in the folder whose name starts with prefix.
    int CountStartingWith(const std::string& prefix) const {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            n += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::filesystem::path path;

private:
    bool keep = false;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}
