/*
 * Builds a PNG in one byte vector and can put it on disk. Encode appends the signature, IHDR, IDAT
 * and IEND in that order; Write saves those bytes under a temporary name, then renames. Small
 * chunks go through PutChunk, while the filtered rows are written straight into the output so that
 * no second copy of the image is held. Both paths end a chunk with Crc32.
 */
#include "PngWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

namespace {
const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // One bit per step with the reflected CRC-32 polynomial, folded in whenever a set low
            // bit shifts out.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    // The length above counts the data alone, but the CRC also covers the four type bytes, so
    // their position is kept.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, PngWriter::Crc32(out.data() + typeAt, data.size() + 4));
}

// Appends the IDAT chunk: a zlib stream of stored deflate blocks holding the
// filtered rows (a zero filter byte before each row), built in place.
void PutImageData(std::vector<uint8_t>& out, int width, int height, const uint8_t* rgba, int stride) {
    const size_t rowBytes = static_cast<size_t>(width) * 4 + 1;
    const size_t rawSize = rowBytes * static_cast<size_t>(height);
    // Rounds up, as a stored block holds at most 65535 bytes: a 200 x 100 image has 801 * 100 =
    // 80100 raw bytes, so 2 blocks and a zSize of 2 + 10 + 80100 + 4 = 80116.
    const size_t blocks = std::max<size_t>(1, (rawSize + 65534) / 65535);
    const size_t zSize = 2 + blocks * 5 + rawSize + 4;
    const size_t chunkAt = out.size();
    PutU32(out, static_cast<uint32_t>(zSize));
    out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    uint32_t a = 1, b = 0;
    size_t left = rawSize, inBlock = 0;
    auto put = [&](uint8_t byte) {
        if (inBlock == 0) {  // start the next stored block
            const size_t n = std::min<size_t>(65535, left);
            // The flag byte is 1 on the last block only; the length and its complement follow low
            // byte first, unlike PNG's own big-endian numbers.
            out.push_back(n == left ? 1 : 0);
            out.insert(out.end(), {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8),
                                   static_cast<uint8_t>(~n & 0xFF), static_cast<uint8_t>((~n >> 8) & 0xFF)});
            inBlock = n;
        }
        out.push_back(byte);
        // Adler-32 covers the raw bytes, not the block headers pushed above.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
        --inBlock, --left;
    };
    for (int y = 0; y < height; ++y) {
        put(0);
        const uint8_t* row = rgba + static_cast<ptrdiff_t>(y) * stride;
        for (int i = 0; i < width * 4; ++i) put(row[i]);
    }
    PutU32(out, (b << 16) | a);
    PutU32(out, PngWriter::Crc32(out.data() + chunkAt + 4, zSize + 4));
}
}  // namespace

uint32_t PngWriter::Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    // Inverting on entry and exit lets a caller pass an earlier result as crc to continue over the
    // next piece.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = CrcTable()[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<uint8_t> PngWriter::Encode(int width, int height, const uint8_t* rgba, int stride) {
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32(header, static_cast<uint32_t>(width));
    PutU32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    PutChunk(out, "IHDR", header);
    const size_t rawSize = (static_cast<size_t>(width) * 4 + 1) * static_cast<size_t>(height);
    out.reserve(out.size() + rawSize + rawSize / 65535 * 5 + 64);
    PutImageData(out, width, height, rgba, stride);
    PutChunk(out, "IEND", {});
    return out;
}

bool PngWriter::Write(const std::filesystem::path& file, int width, int height, const uint8_t* rgba,
                      int stride) {
    const std::vector<uint8_t> bytes = Encode(width, height, rgba, stride);
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        // The enclosing block closes the stream before the rename below.
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}
