#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 (OpenSSL's EVP) and the kernel's secure random source, for the desktop
// and the server. The page has neither: it hashes with the browser's SubtleCrypto.

// Bytes from the kernel's secure random source (getrandom), as lower-case hex.
// Throws std::runtime_error when the source fails.
std::string SecureRandomHex(size_t bytes);

// The SHA-256 digest of bytes, as 64 lower-case hex digits. Throws std::runtime_error
// when OpenSSL fails.
std::string Sha256Hex(std::string_view bytes);

// The commitment to a match's seed and salt (see SealMessage.h); empty when the
// salt is not 32 lower-case hex digits.
std::string SealCommitment(uint64_t seed, std::string_view saltHex);
// A fresh salt from the secure random source.
std::string RandomSaltHex();
// The salt `callbreak sim` uses, so a seed writes one record: the first 16 bytes of
// SHA-256 over the text "callbreak sim salt" followed by the seed as 8 bytes, most
// significant first, in hex.
std::string SimSaltHex(uint64_t seed);

// The seed of a day's deal for a variant: the first 8 bytes (most significant
// first) of HMAC-SHA-256 under the server's secret over the text
// "callbreak daily DATE VARIANT" (DATE as YYYY-MM-DD, UTC). Without a secret (a
// device offline) the same bytes of plain SHA-256 over that text: the same for
// everyone, but anyone can work it out beforehand, so such a match is unranked.
uint64_t DailySeed(std::string_view secret, std::string_view date, std::string_view variant);
