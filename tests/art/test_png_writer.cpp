/*
 * Checks the PNG encoder by decoding its output again with DecodeStoredPng and comparing pixels,
 * sizes and chunk checksums.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "StoredPng.h"
#include "art/PngWriter.h"

TEST(PngWriter, ChecksumMatchesTheStandardCheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(PngWriter::Crc32(reinterpret_cast<const uint8_t*>(text), std::strlen(text)), 0xCBF43926u);
}

TEST(PngWriter, EncodedImageReadsBackPixelForPixel) {
    // Big enough to need several stored blocks (over 64 KiB of rows).
    const int w = 200, h = 150;
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
    // The pattern repeats after 251 bytes, which does not divide the 800-byte row, so neighbouring
    // rows differ and a swapped or shifted row shows.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 7919) % 251);
    const DecodedPng back = DecodeStoredPng(PngWriter::Encode(w, h, px.data(), w * 4));
    EXPECT_TRUE(back.crcOk);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.rgba, px);
}

TEST(PngWriter, RowsAreReadWithTheGivenStride) {
    // The 99s are padding between rows; any of them in the result would mean the stride was
    // ignored.
    const uint8_t px[] = {1, 2, 3, 4, 99, 99, 5, 6, 7, 8, 99, 99};  // 1x2 image, 6-byte rows
    const DecodedPng back = DecodeStoredPng(PngWriter::Encode(1, 2, px, 6));
    EXPECT_EQ(back.rgba, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PngWriter, WriteFailsForAFolderThatDoesNotExist) {
    const uint8_t px[4] = {0, 0, 0, 255};
    EXPECT_FALSE(PngWriter::Write("/nonexistent-folder/x/shot.png", 1, 1, px, 4));
}
