#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

// Encodes 8-bit RGBA pixels as a PNG whose image data uses uncompressed ("stored")
// deflate blocks, so no compression library is needed.
class PngWriter {
public:
    // The PNG file bytes of a width x height image; rows are `stride` bytes apart.
    static std::vector<uint8_t> Encode(int width, int height, const uint8_t* rgba, int stride);
    // Writes the PNG to a file (temporary file, then rename); false on any error.
    static bool Write(const std::filesystem::path& file, int width, int height, const uint8_t* rgba,
                      int stride);
    // The CRC-32 used by PNG chunks (exposed for tests).
    static uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
};
