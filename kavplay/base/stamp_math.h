#pragma once

#include <cstdint>
#include <limits>

// Arithmetic on microsecond time stamps. A stamp comes from a file and may be
// any 64-bit value, so a difference or a sum of two may not fit: these stop at
// the 64-bit limits instead of overflowing.

constexpr int64_t kStampMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kStampMax = std::numeric_limits<int64_t>::max();

// later - earlier, or the nearer limit when that does not fit.
inline int64_t StampDiff(int64_t later, int64_t earlier) {
    int64_t d;
    if (!__builtin_sub_overflow(later, earlier, &d))
        return d;
    return later < earlier ? kStampMin : kStampMax;
}

// stamp + delta, or the nearer limit when that does not fit.
inline int64_t StampAdd(int64_t stamp, int64_t delta) {
    int64_t s;
    if (!__builtin_add_overflow(stamp, delta, &s))
        return s;
    return delta < 0 ? kStampMin : kStampMax;
}

// Whole seconds from `earlier` to `later`, truncated toward zero and cut to
// 32 bits.
inline int SecondsBetween(int64_t later, int64_t earlier) {
    return int(StampDiff(later, earlier) / 1000000);
}
