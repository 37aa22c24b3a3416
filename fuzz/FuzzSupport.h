#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Log.h"

// Helpers the fuzz targets share: a scratch folder of their own, the input as a
// file, and a quiet log (a bad input is expected to log errors).
namespace fuzz {

// In memory where the machine has it: the code under test syncs what it writes.
inline std::filesystem::path ScratchDir(const std::string& name) {
    const std::filesystem::path shm = "/dev/shm";
    const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    auto dir = base / ("cb-fuzz-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    static std::vector<std::filesystem::path> made;  // removed when the run ends
    if (made.empty())
        std::atexit([] {
            std::error_code ignored;
            for (const auto& d : made) std::filesystem::remove_all(d, ignored);
        });
    made.push_back(dir);
    return dir;
}

// Empties the folder (files set aside by the code under test pile up otherwise).
inline void ClearDir(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
}

inline void WriteFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void QuietLog() {
    Log::SetSink([](LogLevel, const std::string&) {});
}

}  // namespace fuzz
