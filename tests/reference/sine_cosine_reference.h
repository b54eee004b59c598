// Sine and cosine by plain big-integer arithmetic, for checking the fast
// ones: pi from its own arctangent series, the argument reduced with as
// many bits of pi as its size needs, Taylor series in fixed point with a
// counted error bound, and the precision doubled until the bound settles
// the rounding. Slow, and sharing no code with the product.
#pragma once

#include <cstdint>
#include <vector>

namespace tubewrap::reference {

struct ReferenceSineCosine {
    double sin;
    double cos;
};

// The doubles nearest sin a and cos a; NaN for NaN and infinities.
ReferenceSineCosine reference_sin_cos(double a);

// (value_hi + value_lo) - sin(arg_hi + arg_lo) and the same for cos, each
// sum exact, as the nearest double: the error of an approximation.
double sine_error(double arg_hi, double arg_lo, double value_hi, double value_lo);
double cosine_error(double arg_hi, double arg_lo, double value_hi, double value_lo);

// (r_hi + r_lo) - (a - k pi/2) as the nearest double, for the integer k
// nearest a / (pi/2) that is quadrant mod 4, or one either side of it when
// that is nearer the quadrant asked for; infinity when no such k is within
// one of the nearest. a > 0 finite.
double reduction_error(double a, int quadrant, double r_hi, double r_lo);

// The double nearest k pi / 2^halvings, for k >= 1 and 0 <= halvings <= 60.
double nearest_multiple_of_pi(std::uint64_t k, int halvings);

// The exact sum of the products x y of the terms: its sign and the
// nearest double to it. For checking exact sums and products of doubles.
struct ProductTerm {
    double x;
    double y;
};
struct SumOfProducts {
    int sign; // -1, 0 or 1
    double nearest;
};
SumOfProducts exact_sum_of_products(const std::vector<ProductTerm>& terms);

// The first `count` 32-bit words after the binary point of 2/pi and of
// pi/2, most significant first.
std::vector<std::uint32_t> two_over_pi_fraction_words(int count);
std::vector<std::uint32_t> half_pi_fraction_words(int count);

} // namespace tubewrap::reference
