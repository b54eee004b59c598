// Unsigned fixed-point numbers of many 32-bit words for the exact path of
// sine and cosine: word 0 is the integer part, the others the fraction,
// most significant first. All operands of one operation have the same
// number of words; truncating steps are off by less than one unit of the
// last word.
#pragma once

#include <cstdint>

namespace tubewrap {

inline constexpr int wide_max_words = 36;

struct WideFixed {
    int words = 0; // in use, 2 to wide_max_words
    std::uint32_t word[wide_max_words] = {};
};

WideFixed wide_zero(int words);
WideFixed wide_integer(std::uint32_t value, int words);
// The exact value of a non-negative finite double whose lowest set bit is
// within the words.
WideFixed wide_from_double(double a, int words);
bool wide_is_zero(const WideFixed& a);
// -1, 0 or 1 as a < b, a == b, a > b.
int wide_compare(const WideFixed& a, const WideFixed& b);

// a += b; the sum must stay below 2^32.
void wide_add(WideFixed& a, const WideFixed& b);
// a -= b; requires a >= b.
void wide_subtract(WideFixed& a, const WideFixed& b);
// a * b, truncated; the product must stay below 2^32.
WideFixed wide_multiply(const WideFixed& a, const WideFixed& b);
// a / d, truncated, for 1 <= d.
void wide_divide_small(WideFixed& a, std::uint32_t d);
// The nearest double to a, ties to even (0 for 0).
double wide_nearest_double(const WideFixed& a);

} // namespace tubewrap
