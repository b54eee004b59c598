// The bits of 2/pi that a reduction of m * 2^e needs, and their product
// with the mantissa m, in 32-bit words most significant first. Bit i of
// 2/pi is the one worth 2^-i; bits at i <= 0 are zero, 2/pi being below 1.
#pragma once

#include <cstdint>

namespace tubewrap {

// The most words either reduction asks for at once.
inline constexpr int two_over_pi_window_max_words = 40;

// window[w] = bits first_bit + 32w .. first_bit + 32w + 31, the first the
// word's top bit, for w < words. Needs -128 <= first_bit and every bit
// asked for within the generated table but its last word.
void two_over_pi_window(int first_bit, int words, std::uint32_t* window);

// product = (window * mantissa) mod 2^(32 words), for a mantissa below
// 2^53 and 1 <= words <= two_over_pi_window_max_words.
void multiply_window(const std::uint32_t* window, int words, std::uint64_t mantissa,
                     std::uint32_t* product);

} // namespace tubewrap
