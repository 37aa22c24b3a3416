#pragma once
#include <string>
#include <string_view>

// A table's code: six characters a player reads out to a friend, from an alphabet
// without look-alikes (no 0/O, no 1/I): the digits 2-9 and the letters but I and O.
namespace TableCode {
inline constexpr std::string_view kAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr size_t kLength = 6;

// A fresh code from the secure random source.
std::string Make();
// The code a player typed (any case, spaces and dashes ignored), or empty when it
// cannot be one.
std::string Normalise(std::string_view typed);
}  // namespace TableCode
