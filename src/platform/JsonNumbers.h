#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

// Numbers read from stored or received JSON. nlohmann's get<T>() converts a
// fraction or an out-of-range value without a word (and a float beyond T's range
// is undefined behaviour); these throw instead, so a corrupt file is rejected.

// A whole number that fits T; a fraction, a text or an out-of-range value throws.
template <class T>
T WholeNumber(const nlohmann::json& value) {
    static_assert(std::is_integral_v<T>);
    if (!value.is_number_integer()) throw std::invalid_argument("expected a whole number");
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) throw std::out_of_range("number out of range");
        return static_cast<T>(v);
    }
    const auto v = value.get<int64_t>();
    if (v < 0 ? (std::is_unsigned_v<T> || v < static_cast<int64_t>(std::numeric_limits<T>::min()))
              : static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        throw std::out_of_range("number out of range");
    return static_cast<T>(v);
}

// A finite number that fits a float (whole or not); anything else throws.
inline float FiniteFloat(const nlohmann::json& value) {
    if (!value.is_number()) throw std::invalid_argument("expected a number");
    const double v = value.get<double>();
    if (!std::isfinite(v) || std::abs(v) > std::numeric_limits<float>::max()) throw std::out_of_range("number out of range");
    return static_cast<float>(v);
}
