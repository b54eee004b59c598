/*
 * Splits a non-negative float's bit pattern into an integer mantissa and a power of two for
 * decimal_expansion. The midpoint above adds half the gap, giving (2m + 1) 2^(e - 1).
 */
#include "reference/float_midpoints.h"

namespace tubewrap::reference {

namespace {

// bits = mantissa * 2^exponent, with the gap to the next pattern 2^exponent.
struct FloatParts {
    std::uint64_t mantissa;
    int exponent;
};

FloatParts float_parts(std::uint32_t bits) {
    std::uint32_t fraction = bits & 0x7fffff;
    int biased = static_cast<int>(bits >> 23);
    if (biased == 0) {
        // Zero and subnormals have no implicit bit and share the scale of biased exponent 1.
        return {fraction, -149};
    }
    return {fraction | 0x800000u, biased - 150};
}

} // namespace

Decimal float_value(std::uint32_t bits) {
    FloatParts parts = float_parts(bits);
    return decimal_expansion(parts.mantissa, parts.exponent);
}

Decimal midpoint_above(std::uint32_t bits) {
    FloatParts parts = float_parts(bits);
    return decimal_expansion(2 * parts.mantissa + 1, parts.exponent - 1);
}

} // namespace tubewrap::reference
