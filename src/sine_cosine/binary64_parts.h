// A double's bits as integer and exponent, and the nearest integer by the
// classic shifter: the two bit-level steps the argument reductions take.
#pragma once

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace tubewrap {

// A positive finite double as mantissa * 2^exponent, mantissa below 2^53;
// for a normal double the mantissa has its top bit 2^52 set.
struct Binary64Parts {
    std::uint64_t mantissa;
    int exponent;
};

inline Binary64Parts binary64_parts(double a) {
    assert(a > 0 && std::isfinite(a));
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const auto field = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (field == 0) {
        return Binary64Parts{fraction, -1074}; // subnormal
    }
    return Binary64Parts{fraction | std::uint64_t{1} << 52, field - 1075};
}

// The integer nearest z, ties to even, for |z| <= 2^51: adding 1.5 * 2^52
// lands in [2^52, 2^53), where doubles are the integers, so the sum is
// rounded to one; taking the shifter off again is exact.
inline double nearest_integer(double z) {
    assert(std::fabs(z) <= 0x1p51);
    constexpr double shifter = 0x1.8p52;
    return (z + shifter) - shifter;
}

} // namespace tubewrap
