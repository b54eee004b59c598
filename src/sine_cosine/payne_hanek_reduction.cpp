// Payne and Hanek's reduction: for a = m * 2^e, the fraction of a * 2/pi
// and its integer part mod 4 come from a window of the bits of 2/pi that
// starts near bit e; the bits before it give multiples of 4, and the bits
// after it too little to matter.
#include "sine_cosine/binary64_parts.h"
#include "sine_cosine/quadrant_reduction.h"
#include "sine_cosine/sine_tables.h"
#include "sine_cosine/two_over_pi_bits.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace tubewrap {

namespace {

constexpr int window_words = 7; // one integer word, six fraction words

// The fraction words f[0..5] (f[0] most significant, not all zero) as a
// double-double, within 2^-104.9 of their value: the 128 bits from the
// leading one on, in four exact 32-bit doubles summed with one rounding of
// at most 2^-105.9 and one of at most 2^-117, the rest below 2^-127.
DoubleDouble fraction_value(const std::uint32_t* f) {
    int first = 0;
    while (f[first] == 0) {
        ++first;
    }
    const int shift = std::countl_zero(f[first]);
    auto word = [&](int i) -> std::uint64_t { return i < window_words - 1 ? f[i] : 0; };
    std::uint32_t top[4];
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t pair = word(first + i) << 32 | word(first + i + 1);
        top[i] = static_cast<std::uint32_t>((pair << shift) >> 32);
    }
    // top[0] has its top bit set: the value is in [1/2, 1) before scaling.
    const DoubleDouble head = fast_two_sum(top[0] * 0x1p-32, top[1] * 0x1p-64);
    const double rest = top[2] * 0x1p-96 + top[3] * 0x1p-128;
    const DoubleDouble value = fast_two_sum(head.hi, head.lo + rest);
    const int scale = -(32 * first + shift);
    return DoubleDouble{std::ldexp(value.hi, scale), std::ldexp(value.lo, scale)};
}

} // namespace

ReducedArgument payne_hanek_reduction(double a) {
    assert(a >= payne_hanek_threshold && std::isfinite(a));

    // Step 1: a = m 2^e, e >= -32.
    const Binary64Parts parts = binary64_parts(a);

    // Step 2: the window B of 2/pi from bit e - 31 on, 224 bits. A bit i
    // before it adds m 2^(e - i), a multiple of 2^32; those after it add
    // less than 2^(53 + e) 2^-(e - 31 + 224 - 1) = 2^-139 quarter turns.
    std::uint32_t window[window_words];
    two_over_pi_window(parts.exponent - 31, window_words, window);

    // Step 3: m B mod 2^224 is a 2/pi mod 2^32 in units of 2^-192: word 0
    // the integer part, whose low two bits are the quadrant, then the
    // fraction.
    std::uint32_t product[window_words];
    multiply_window(window, window_words, parts.mantissa, product);
    int quadrant = static_cast<int>(product[0] & 3);
    std::uint32_t* fraction = product + 1;

    // Step 4: to the nearest quadrant. A fraction of 1/2 or more is taken
    // from the next one: 1 - f, by negating the 192-bit word string.
    const bool negative = (fraction[0] >> 31) != 0;
    if (negative) {
        quadrant = (quadrant + 1) & 3;
        std::uint64_t borrow = 0;
        for (int i = window_words - 2; i >= 0; --i) {
            const std::uint64_t difference = std::uint64_t{0} - fraction[i] - borrow;
            fraction[i] = static_cast<std::uint32_t>(difference);
            borrow = difference >> 63;
        }
    }
    bool all_zero = true;
    for (int i = 0; i < window_words - 1; ++i) {
        all_zero = all_zero && fraction[i] == 0;
    }
    constexpr double tail_error = 0x1p-138; // 2^-139 quarter turns, times pi/2
    if (all_zero) {
        return ReducedArgument{DoubleDouble{0, 0}, quadrant, tail_error};
    }

    // Step 5: r = f pi/2 with pi/2 as P1 + P2 (relative error 2^-109.6):
    // with the conversion's 2^-104.9 and the product's 2^-102.8, r is
    // within 2^-102 |r| + 2^-138 of the exact value.
    const DoubleDouble f = fraction_value(fraction);
    DoubleDouble r = dd_multiply(
        f, DoubleDouble{sine_tables::half_pi_pieces[0], sine_tables::half_pi_pieces[1]});
    if (negative) {
        r = negated(r);
    }
    return ReducedArgument{r, quadrant, tail_error + 0x1p-102 * std::fabs(r.hi)};
}

} // namespace tubewrap
