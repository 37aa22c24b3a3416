#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

// Reads back the PNG files our encoder writes (stored deflate blocks only).
struct DecodedPng {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool crcOk = true;
};

DecodedPng DecodeStoredPng(const std::vector<uint8_t>& bytes);
DecodedPng ReadStoredPng(const std::filesystem::path& file);
