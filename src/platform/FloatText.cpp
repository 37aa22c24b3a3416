/*
 * Converts floats to text and back, in two builds of the same pair of functions. With
 * floating-point charconv both are thin wrappers over it; otherwise Shortest searches for the
 * digits with snprintf and lays them out by hand, and Parse turns away some input that strtof
 * alone would take.
 */
#include "FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <version>

// Standard libraries without the floating-point overloads of std::to_chars and
// std::from_chars (such as emscripten's libc++ 14) get the same results from the C
// library, whose locale a browser page never changes from "C".
#if defined(__cpp_lib_to_chars)
#define CB_FLOAT_CHARCONV 1
#endif

namespace FloatText {

#ifdef CB_FLOAT_CHARCONV
std::string Shortest(float value) {
    char buffer[48];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

bool Parse(const char* first, const char* last, float& value) {
    const auto [end, ec] = std::from_chars(first, last, value);
    // Trailing characters fail the parse after value is set ("4.2x" leaves 4.2), so read value
    // only on true.
    return ec == std::errc() && end == last && first != last;
}
#else
std::string Shortest(float value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    // The fewest significant digits that read back as the same float.
    char sci[48];
    int digits = 1;
    // Nine significant digits are enough for any float, so only one to eight are tested; 4.2 stops
    // at two, "4.2e+00".
    for (; digits < 9; ++digits) {
        std::snprintf(sci, sizeof sci, "%.*e", digits - 1, static_cast<double>(value));
        if (std::strtof(sci, nullptr) == value) break;
    }
    // Needed when the loop runs out: sci then still holds the eight-digit text.
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, static_cast<double>(value));
    // sci: [-]d[.ddd]e(+|-)XX
    std::string text(sci);
    const bool negative = text[0] == '-';
    if (negative) text.erase(0, 1);
    const size_t e = text.find('e');
    std::string mantissa;
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') mantissa += text[i];
    const int exponent = std::atoi(text.c_str() + e + 1);
    const int n = static_cast<int>(mantissa.size());
    std::string fixed;
    // The exponent places the point: 100 is "1" with exponent 2 and gains two zeros, 4.2 is "42"
    // with exponent 0 and splits after the 4, 0.05 is "5" with exponent -2 and gets one zero after
    // "0.".
    if (exponent >= n - 1) {
        fixed = mantissa + std::string(static_cast<size_t>(exponent - n + 1), '0');
    } else if (exponent >= 0) {
        fixed = mantissa.substr(0, static_cast<size_t>(exponent + 1)) + "." + mantissa.substr(static_cast<size_t>(exponent + 1));
    } else {
        fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + mantissa;
    }
    char expText[8];
    std::snprintf(expText, sizeof expText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    const std::string scientific = mantissa.substr(0, 1) + (n > 1 ? "." + mantissa.substr(1) : "") + expText;
    // A tie goes to fixed: 0.001 stays "0.001" beside "1e-03", while 100000 becomes "1e+05".
    const std::string& shorter = scientific.size() < fixed.size() ? scientific : fixed;
    return (negative ? "-" : "") + shorter;
}

bool Parse(const char* first, const char* last, float& value) {
    // strtof would skip leading blanks and take a plus sign; from_chars refuses both.
    if (first == last || std::isspace(static_cast<unsigned char>(*first)) || *first == '+') return false;
    const std::string text(first, last);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    value = v;
    return true;
}
#endif

}  // namespace FloatText
