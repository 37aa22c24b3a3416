#pragma once
#include <cstddef>
#include <string>

// Bytes from the kernel's secure random source (getrandom), as lower-case hex.
// Throws std::runtime_error when the source fails.
std::string SecureRandomHex(size_t bytes);

// The SHA-256 digest of text, as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& text);
