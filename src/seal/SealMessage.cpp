/*
 * Builds and reads the byte strings and texts behind seeds, salts and commitments, and does no
 * hashing itself. Message and SeedOfDigest check their hex input first, because DigitValue gives a
 * right answer just for the characters IsLowerHex accepts.
 */
#include "seal/SealMessage.h"

namespace {
bool IsLowerHex(std::string_view text, size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// For example 'c' gives 99 - 97 + 10 = 12.
int DigitValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }
}  // namespace

namespace SealFormat {

bool IsSaltHex(std::string_view salt) { return IsLowerHex(salt, SaltDigits); }

bool IsCommitmentHex(std::string_view commitment) { return IsLowerHex(commitment, CommitmentDigits); }

std::string Message(uint64_t seed, std::string_view saltHex) {
    if (!IsSaltHex(saltHex)) return {};
    std::string bytes;
    bytes.reserve(8 + SaltBytes);
    // The shifts run 56, 48 and so on to 0, so seed 1 becomes seven zero bytes and then 01.
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((seed >> shift) & 0xff);
    // Two digits make one byte: "a7" gives 10 * 16 + 7 = 167.
    for (size_t i = 0; i < SaltDigits; i += 2)
        bytes += static_cast<char>(DigitValue(saltHex[i]) * 16 + DigitValue(saltHex[i + 1]));
    return bytes;
}

std::string Fingerprint(std::string_view commitment) {
    return std::string(commitment.substr(0, FingerprintDigits));
}

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        // The high half comes first, so byte 0x3f is written "3f".
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 0xf];
    }
    return hex;
}

std::string DailyText(std::string_view date, std::string_view variant) {
    return "callbreak daily " + std::string(date) + " " + std::string(variant);
}

uint64_t SeedOfDigest(std::string_view digestHex) {
    if (!IsCommitmentHex(digestHex)) return 0;
    uint64_t seed = 0;
    // Sixteen digits of four bits each fill the 64-bit seed exactly.
    for (size_t i = 0; i < 16; ++i) seed = seed << 4 | static_cast<uint64_t>(DigitValue(digestHex[i]));
    return seed;
}

}  // namespace SealFormat
