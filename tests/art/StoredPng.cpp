/*
 * Decodes a PNG in three passes: it walks the chunks to check their CRCs and gather the IDAT
 * bytes, unwraps the stored deflate blocks, then drops the filter byte before each row. Compressed
 * blocks and row filters are not undone, so this suits output written without either.
 */
#include "StoredPng.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "art/PngWriter.h"

namespace {
// PNG integers are big-endian: bytes 0, 0, 1, 44 give 300.
uint32_t U32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }
}  // namespace

DecodedPng DecodeStoredPng(const std::vector<uint8_t>& b) {
    DecodedPng out;
    if (b.size() < 8 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') throw std::runtime_error("not a PNG");
    std::vector<uint8_t> z;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 + n; the CRC
    // covers type and data.
    for (size_t i = 8; i + 12 <= b.size();) {
        const uint32_t n = U32(&b[i]);
        const std::string type(b.begin() + static_cast<long>(i) + 4, b.begin() + static_cast<long>(i) + 8);
        if (PngWriter::Crc32(&b[i + 4], n + 4) != U32(&b[i + 8 + n])) out.crcOk = false;
        if (type == "IHDR") out.width = static_cast<int>(U32(&b[i + 8])), out.height = static_cast<int>(U32(&b[i + 12]));
        if (type == "IDAT") z.insert(z.end(), b.begin() + static_cast<long>(i) + 8, b.begin() + static_cast<long>(i + 8 + n));
        i += 12 + n;
    }
    std::vector<uint8_t> raw;
    for (size_t at = 2; at + 5 <= z.size();) {  // skip the zlib header
        const bool last = z[at] & 1;
        // Unlike PNG's own fields, the block length is little-endian.
        const size_t len = z[at + 1] | (z[at + 2] << 8);
        raw.insert(raw.end(), z.begin() + static_cast<long>(at) + 5, z.begin() + static_cast<long>(at + 5 + len));
        at += 5 + len;
        if (last) break;
    }
    const size_t row = static_cast<size_t>(out.width) * 4 + 1;
    for (int y = 0; y < out.height; ++y)
        out.rgba.insert(out.rgba.end(), raw.begin() + static_cast<long>(y * row + 1),
                        raw.begin() + static_cast<long>((y + 1) * row));
    return out;
}

DecodedPng ReadStoredPng(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    return DecodeStoredPng(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}));
}
