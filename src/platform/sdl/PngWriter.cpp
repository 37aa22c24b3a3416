/*
 * Turns 8-bit RGBA pixels into an uncompressed PNG and writes it to disk through a temporary file.
 * Encode builds the signature and chunks in memory, PutChunk frames each chunk with its length and
 * checksum, and StoredZlib wraps the pixel rows in the zlib stream the format demands. Storing
 * instead of compressing needs no zlib library, at the price of a file slightly larger than the
 * raw pixels.
 */
#include "PngWriter.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

namespace {
const std::array<uint32_t, 256>& CrcTable() {
    // Holds the CRC of each single byte value, so Crc32 advances a byte per step instead of a bit.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Most significant byte first, the order PNG fields and the zlib trailer use.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because the chunk CRC covers the type and data but not
    // the length.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, PngWriter::Crc32(out.data() + typeAt, data.size() + 4));
}

// A zlib stream of stored deflate blocks holding `raw`.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> z{0x78, 0x01};
    size_t at = 0;
    // Runs at least once, so empty input still gets the final block a deflate stream must have.
    do {
        // A stored block has a 16-bit length: 100000 bytes become blocks of 65535 and 34465, each
        // length followed by its complement.
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n & 0xFF));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n & 0xFF));
        z.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, which closes the zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutU32(z, (b << 16) | a);
    return z;
}
}  // namespace

uint32_t PngWriter::Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    // Inverting on entry and exit lets a caller pass an earlier result back as crc to continue
    // over more data.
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
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 4 + 1));
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type; 0 means the bytes are unfiltered.
        raw.push_back(0);
        // stride is in bytes and may exceed width * 4; the padding is not copied.
        const uint8_t* row = rgba + static_cast<ptrdiff_t>(y) * stride;
        raw.insert(raw.end(), row, row + static_cast<ptrdiff_t>(width) * 4);
    }
    PutChunk(out, "IDAT", StoredZlib(raw));
    PutChunk(out, "IEND", {});
    return out;
}

bool PngWriter::Write(const std::filesystem::path& file, int width, int height, const uint8_t* rgba,
                      int stride) {
    const std::vector<uint8_t> bytes = Encode(width, height, rgba, stride);
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        // The inner scope closes the stream before the rename moves the finished file into place.
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}
