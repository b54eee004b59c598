// Fixed point of F = 32 N fraction bits, worked at N + 2 words so that the
// errors, counted in units of the last word, stay far below 2^-F:
//   reduction   r within 4 units (window tail, truncations, pi/2's);
//   series      each term within 2 units, the part left off within 2;
//   rounding    the value's interval [V - E, V + E], E = 2 terms + 8
//               units, settles the nearest double when both ends round to
//               the same one.
// At 256 bits the error is below 2^-300, against results of at least
// 2^-61 (no double lies nearer a multiple of pi/2 than 2^-60.9, the one the
// tests name; and the exact path is not asked below |a| = 2^-27): within
// 2^-239 of them. Of the 2^63 positive doubles the one whose sine or cosine
// comes nearest a rounding boundary may be expected about 2^-116 of the
// value from it, not 2^-239; the hardest tiny arguments the tests build
// come within 2^-106. The sine of a non-zero double is transcendental and
// so never exactly a boundary: rising precision must decide in the end,
// and 512 and 1024 bits are there should 256 ever not.
#include "sine_cosine/exact_sine_cosine.h"

#include "sine_cosine/binary64_parts.h"
#include "sine_cosine/sine_tables.h"
#include "sine_cosine/two_over_pi_bits.h"
#include "sine_cosine/wide_fixed.h"

#include <cassert>
#include <cmath>
#include <cstdint>

namespace tubewrap {

namespace {

struct WideReduction {
    WideFixed r; // |a| - (quadrant + 4n) pi/2, sign apart
    bool negative = false;
    int quadrant = 0;
    int error_units = 0;
};

WideReduction reduce(double magnitude, int words) {
    const int working = words - 1;           // fraction words
    if (magnitude <= 0x1.921fb54442d18p-1) { // the double below pi/4
        return WideReduction{wide_from_double(magnitude, words), false, 0, 0};
    }
    // As in payne_hanek_reduction: the window from bit e - 31 gives the
    // integer part mod 2^32 in its product's first word. Three words more
    // than kept leave a tail below 2^-11 units and a truncation below one.
    const Binary64Parts parts = binary64_parts(magnitude);
    const int window_words = working + 3;
    std::uint32_t window[two_over_pi_window_max_words];
    std::uint32_t product[two_over_pi_window_max_words];
    two_over_pi_window(parts.exponent - 31, window_words, window);
    multiply_window(window, window_words, parts.mantissa, product);

    WideReduction result{wide_zero(words), false, static_cast<int>(product[0] & 3), 4};
    WideFixed fraction = wide_zero(words);
    for (int i = 1; i <= working; ++i) {
        fraction.word[i] = product[i];
    }
    if ((fraction.word[1] >> 31) != 0) {
        // 1 - f, from the next quadrant.
        WideFixed one = wide_integer(1, words);
        wide_subtract(one, fraction);
        fraction = one;
        result.negative = true;
        result.quadrant = (result.quadrant + 1) & 3;
    }
    WideFixed half_pi = wide_zero(words);
    for (int i = 0; i < words; ++i) {
        half_pi.word[i] = sine_tables::half_pi_words[i];
    }
    result.r = wide_multiply(fraction, half_pi);
    return result;
}

struct SeriesSum {
    WideFixed value;
    int terms = 0;
};

// sum over k of (-1)^k r^(2k + first) / (2k + first)!, for first 0 (cos)
// or 1 (sin): each term is the one before times r^2 / ((n - 1) n).
SeriesSum series(const WideFixed& r, const WideFixed& r_squared, std::uint32_t first) {
    WideFixed term = first == 0 ? wide_integer(1, r.words) : r;
    WideFixed plus = term;
    WideFixed minus = wide_zero(r.words);
    int terms = 1;
    for (std::uint32_t n = first + 2; !wide_is_zero(term); n += 2) {
        term = wide_multiply(term, r_squared);
        wide_divide_small(term, (n - 1) * n);
        wide_add(n % 4 == first + 2 ? minus : plus, term);
        ++terms;
    }
    wide_subtract(plus, minus);
    return SeriesSum{plus, terms};
}

// The nearest double to everything within the sum's error of its value:
// 2 units a term, 2 for the terms left off, 2 spare, and the reduction's.
RoundingDecision round_interval(const SeriesSum& sum, int reduction_units) {
    WideFixed error = wide_zero(sum.value.words);
    error.word[sum.value.words - 1] =
        static_cast<std::uint32_t>(2 * sum.terms + 4 + reduction_units);
    if (wide_compare(sum.value, error) <= 0) {
        return RoundingDecision{0.0, false};
    }
    WideFixed lower = sum.value;
    wide_subtract(lower, error);
    WideFixed upper = sum.value;
    wide_add(upper, error);
    const double low = wide_nearest_double(lower);
    return RoundingDecision{low, low == wide_nearest_double(upper)};
}

RoundingDecision negated(RoundingDecision d) {
    return RoundingDecision{-d.value, d.decided};
}

} // namespace

ExactSineCosine exact_sine_cosine_at(double a, int fraction_words) {
    assert(std::isfinite(a) && std::fabs(a) >= 0x1p-30);
    assert(fraction_words >= exact_first_words && fraction_words <= exact_last_words);
    const int words = fraction_words + 3; // two guard words and the integer word

    // Step 1: reduce |a|.
    const WideReduction reduced = reduce(std::fabs(a), words);

    // Step 2: the two series at r >= 0.
    const WideFixed r_squared = wide_multiply(reduced.r, reduced.r);
    RoundingDecision sin_r = round_interval(series(reduced.r, r_squared, 1), reduced.error_units);
    const RoundingDecision cos_r =
        round_interval(series(reduced.r, r_squared, 0), reduced.error_units);
    if (reduced.negative) {
        sin_r = negated(sin_r);
    }

    // Step 3: the quadrant, then a's sign, as in fast_sine_cosine.
    ExactSineCosine result{sin_r, cos_r};
    switch (reduced.quadrant) {
    case 1:
        result = ExactSineCosine{cos_r, negated(sin_r)};
        break;
    case 2:
        result = ExactSineCosine{negated(sin_r), negated(cos_r)};
        break;
    case 3:
        result = ExactSineCosine{negated(cos_r), sin_r};
        break;
    default:
        break;
    }
    if (a < 0) {
        result.sin = negated(result.sin);
    }
    return result;
}

ExactSineCosine exact_sine_cosine(double a) {
    ExactSineCosine result = exact_sine_cosine_at(a, exact_first_words);
    for (int words = 2 * exact_first_words;
         words <= exact_last_words && !(result.sin.decided && result.cos.decided); words *= 2) {
        const ExactSineCosine finer = exact_sine_cosine_at(a, words);
        result.sin = result.sin.decided ? result.sin : finer.sin;
        result.cos = result.cos.decided ? result.cos : finer.cos;
    }
    return result;
}

} // namespace tubewrap
