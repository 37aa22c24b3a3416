#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The bytes a match's commitment hashes, shared by every host (the desktop and the
// server hash them with OpenSSL, the page with the browser's SubtleCrypto):
//   the seed as 8 bytes, most significant first, then the 16 bytes of the salt.
// The commitment is the SHA-256 digest of those 24 bytes in lower-case hex; a table
// shows its first 8 digits as the deal's fingerprint. A salt is written as 32
// lower-case hex digits. By hand:
//   printf '%016x%s' SEED SALT | xxd -r -p | sha256sum
namespace SealFormat {
constexpr size_t SaltBytes = 16;
constexpr size_t SaltDigits = 2 * SaltBytes;
constexpr size_t CommitmentDigits = 64;
constexpr size_t FingerprintDigits = 8;

// True for 32 lower-case hex digits.
bool IsSaltHex(std::string_view salt);
// True for 64 lower-case hex digits.
bool IsCommitmentHex(std::string_view commitment);
// The 24 bytes to hash; empty when the salt is not IsSaltHex.
std::string Message(uint64_t seed, std::string_view saltHex);
// The first 8 digits of a commitment (the whole text when shorter).
std::string Fingerprint(std::string_view commitment);
// Bytes as lower-case hex.
std::string Hex(const unsigned char* bytes, size_t size);

// The text a day's deal seed is made from: "callbreak daily DATE VARIANT" (DATE as
// YYYY-MM-DD, UTC). The server takes HMAC-SHA-256 under its secret over it; a device
// offline plain SHA-256 (the same everywhere, known beforehand: unranked).
std::string DailyText(std::string_view date, std::string_view variant);
// The seed in a digest: its first 8 bytes, most significant first (0 when the text
// is not 64 lower-case hex digits).
uint64_t SeedOfDigest(std::string_view digestHex);
}  // namespace SealFormat
