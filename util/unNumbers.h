#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Durations and bit rates are computed in floating point from counts that a
// file states; a damaged file can make them huge, infinite or NaN, and casting
// such a double to an integer type is undefined. These saturate instead and
// answer 0 for NaN.
template <typename Int>
Int SaturatedCast(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr auto lowest = std::numeric_limits<Int>::lowest();
    constexpr auto highest = std::numeric_limits<Int>::max();
    if (value <= double(lowest))
        return lowest;
    // double(highest) may round up past the largest value of a 64-bit type.
    if (value >= double(highest))
        return highest;
    return Int(value);
}

inline int SaturatedInt(double value)
{
    return SaturatedCast<int>(value);
}

inline int RoundedInt(double value)
{
    return SaturatedCast<int>(std::nearbyint(value));
}
