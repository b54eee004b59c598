// Exact values of non-negative floats and of the midpoints between
// neighbours, by bit pattern: the boundaries nearest-float rounding uses.
#pragma once

#include "reference/decimal_expansion.h"

#include <cstdint>

namespace tubewrap::reference {

inline constexpr std::uint32_t float_infinity_bits = 0x7f800000;

// bits <= float_infinity_bits; the infinity pattern stands for 2^128, the
// value the exponent field would give it.
Decimal float_value(std::uint32_t bits);

// Halfway between the floats with patterns bits and bits + 1, for
// bits < float_infinity_bits. Above the largest float this is
// 2^128 - 2^103, where rounding overflows.
Decimal midpoint_above(std::uint32_t bits);

} // namespace tubewrap::reference
