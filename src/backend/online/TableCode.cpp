/*
 * Draws random table codes and brings typed ones into the same form, so that the two can be
 * compared as plain strings.
 */
#include "TableCode.h"

#include <cctype>

#include "backend/SecureRandom.h"

namespace TableCode {

std::string Make() {
    const std::string hex = SecureRandomHex(kLength);
    std::string code;
    for (size_t i = 0; i < kLength; ++i) {
        const int byte = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
        // Two hex digits make one byte: "2a" is 42, and 42 % 32 is 10, which picks C.
        code += kAlphabet[static_cast<size_t>(byte) % kAlphabet.size()];  // 32 divides 256: no bias
    }
    return code;
}

std::string Normalise(std::string_view typed) {
    std::string code;
    for (char c : typed) {
        if (c == ' ' || c == '-') continue;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (kAlphabet.find(upper) == std::string_view::npos) return "";
        code += upper;
        if (code.size() > kLength) return "";
    }
    return code.size() == kLength ? code : "";
}

}  // namespace TableCode
