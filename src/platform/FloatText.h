#pragma once
#include <string>

// Floats as text with '.' as the decimal point whatever the locale.
namespace FloatText {
// The shortest text that reads back as the same float, as std::to_chars writes it
// ("4.2", "-4", "100", "1e+20").
std::string Shortest(float value);
// Reads the whole of [first, last) as a float; false when it is not one.
bool Parse(const char* first, const char* last, float& value);
}  // namespace FloatText
