// sin and cos of r = j/128 + t, |t| <= 2^-8, from the tabled sin(j/128) =
// S and cos(j/128) = C:
//   sin r = S + (C sin t - S c),  cos r = C - (S sin t + C c),
// with c = 1 - cos t. With u = t^2 <= 2^-16,
//   sin t = t (1 + sigma),  sigma = -u/6 + u^2 (1/120 - u/5040 + u^2/362880),
//   c = u/2 - u^2 (1/24 - u/720 + u^2/40320 - u^3/3628800),
// leaving out terms below 2^-105 |sigma| and 2^-124 |c|. The leading terms
// are in double-double, the u^2 terms (below 2^-38.9 and 2^-36.6) in plain
// doubles, whose relative error of at most 6u = 2^-50.4 (u^2 from the
// rounded u.hi, 3u; the Horner sum, 2u; the product, u) is the largest:
// 2^-88.5 absolute in sigma, 2^-87 in c. With the roundings that add them
// in (2^-91.8, 2^-89.5), |sin t - computed| <= 2^-88 |sin t| and
// |c - computed| <= 2^-86.7.
//
// For j >= 1, sin r >= sin(j/128 - 1/256) >= S/2 and >= |sin t|, so the
// error of S c (2^-86.7 S) counts twice against sin r, that of C sin t
// (2^-88) once, the table's (2^-105) and the double-double products' and
// sums' barely (2^-102.8 each; 2^-102 of terms adding to at most
// 3 |sin r|): 2^-84.6 |sin r| in all. cos r >= 0.707 and C <= 1 give
// 2^-86 |cos r|. For j = 0 the results are sin t and 1 - c themselves.
#include "sine_cosine/sine_cosine_kernel.h"

#include "sine_cosine/binary64_parts.h"
#include "sine_cosine/sine_tables.h"

#include <cassert>
#include <cmath>

namespace tubewrap {

namespace {

struct ReducedParts {
    DoubleDouble sin_t; // sin t
    DoubleDouble c;     // 1 - cos t
};

ReducedParts small_angle_parts(DoubleDouble t) {
    // Step 2: u = t^2, normalized, within 2^-103 u: t.hi^2 exactly, plus
    // 2 t.hi t.lo rounded, less t.lo^2 (below 2^-106 u). Below 2^-480, u
    // is too small to reach either result and is left out, which also keeps
    // the exact product clear of underflow.
    DoubleDouble u{0, 0};
    if (std::fabs(t.hi) >= 0x1p-480) {
        const DoubleDouble square = two_product(t.hi, t.hi);
        u = fast_two_sum(square.hi, square.lo + 2 * t.hi * t.lo);
    }

    // Step 3: the u^2 terms in plain doubles, by Horner.
    const double v = u.hi;
    const double v2 = v * v;
    const double sine_rest = v2 * (1.0 / 120 + v * (-1.0 / 5040 + v * (1.0 / 362880)));
    const double cosine_rest =
        v2 * (1.0 / 24 + v * (-1.0 / 720 + v * (1.0 / 40320 + v * (-1.0 / 3628800))));

    // Step 4: sigma = -u/6 + sine_rest and sin t = t + t sigma.
    const DoubleDouble sixth{sine_tables::one_sixth[0], sine_tables::one_sixth[1]};
    const DoubleDouble u_sixth = dd_multiply(u, sixth);
    const DoubleDouble sigma = fast_two_sum(-u_sixth.hi, sine_rest - u_sixth.lo);
    const DoubleDouble sin_t = dd_add_smaller(t, dd_multiply(t, sigma));

    // Step 5: c = u/2 - cosine_rest; halving is exact.
    const DoubleDouble c = fast_two_sum(0.5 * u.hi, 0.5 * u.lo - cosine_rest);
    return ReducedParts{sin_t, c};
}

} // namespace

SineCosinePair sine_cosine_kernel(DoubleDouble r) {
    assert(std::fabs(r.hi) <= 0.7853981644); // pi/4 + 2^-30 = 0.78539816433 (rounded)
    const bool negative = r.hi < 0;
    if (negative) {
        r = negated(r);
    }

    // Step 1: j = the integer nearest 128 r.hi, exactly (the product is
    // exact; a tie goes to the even one), so j <= 101 and t = r - j/128 has
    // |t| <= 2^-8 + 2^-53. For j >= 1, (j - 1/2)/128 <= r.hi <= (j + 1/2)/128
    // puts j/128 within a factor 2 of r.hi, so r.hi - j/128 is exact; a j
    // from r.hi 128 + 1/2 rounded could be one too high just below 1/256,
    // where it is not. The sum with r.lo renormalizes exactly.
    const int j = static_cast<int>(nearest_integer(r.hi * 128));
    assert(j >= 0 && j < sine_tables::sine_cosine_entries);
    const DoubleDouble t = two_sum(r.hi - j * 0x1p-7, r.lo);

    const ReducedParts parts = small_angle_parts(t);
    SineCosinePair result;
    if (j == 0) {
        result = SineCosinePair{parts.sin_t, dd_add(DoubleDouble{1, 0}, negated(parts.c))};
    } else {
        // Step 6: the angle-sum formulas, every product and sum in
        // double-double; each sum of three is at least a third of its terms'
        // magnitudes.
        const sine_tables::SineCosineEntry& entry = sine_tables::sine_cosine_at_step[j];
        const DoubleDouble step_sin{entry.sin_hi, entry.sin_lo};
        const DoubleDouble step_cos{entry.cos_hi, entry.cos_lo};
        result =
            SineCosinePair{dd_sum_of_three(step_sin, dd_multiply(step_cos, parts.sin_t),
                                           negated(dd_multiply(step_sin, parts.c))),
                           dd_sum_of_three(step_cos, negated(dd_multiply(step_sin, parts.sin_t)),
                                           negated(dd_multiply(step_cos, parts.c)))};
    }
    if (negative) {
        result.sin = negated(result.sin);
    }
    return result;
}

} // namespace tubewrap
