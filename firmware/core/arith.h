// Integer helpers for numbers that come from the host: sums that would leave
// the int32 range saturate instead of overflowing, and distances are taken
// in 64 bits so that they are never negative.
#pragma once

#include <cstdint>

constexpr int32_t saturate32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

constexpr int32_t addSat32(int64_t a, int64_t b)
{
    return saturate32(a + b);
}

// |a - b| of two 32-bit values (signed or unsigned) always fits 32 bits.
constexpr uint32_t absDiff(int64_t a, int64_t b)
{
    return (uint32_t)(a > b ? a - b : b - a);
}

// Clamps v into lo..hi.
constexpr int64_t clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}
