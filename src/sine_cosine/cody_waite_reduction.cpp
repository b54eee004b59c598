// Cody and Waite's reduction, with exact products instead of pieces of
// pi/2 cut short to make them exact: pi/2 = P1 + P2 + P3 + rho, each piece
// the double nearest what the ones before leave, |rho| <= 2^-163.
//
// Bounds below are for 0 < a < 2^20, so k < 2^19.4.
#include "sine_cosine/binary64_parts.h"
#include "sine_cosine/quadrant_reduction.h"
#include "sine_cosine/sine_tables.h"

#include <cassert>
#include <cmath>
#include <cstdint>

namespace tubewrap {

ReducedArgument cody_waite_reduction(double a) {
    assert(a > 0 && a < payne_hanek_threshold);
    constexpr double p1 = sine_tables::half_pi_pieces[0];
    constexpr double p2 = sine_tables::half_pi_pieces[1]; // below 2^-53.8
    constexpr double p3 = sine_tables::half_pi_pieces[2]; // below 2^-109
    if (a <= 0x1.921fb54442d18p-1) {                      // the double below pi/4
        return ReducedArgument{DoubleDouble{a, 0}, 0, 0};
    }

    // Step 1: k, the nearest integer to a * 2/pi as rounded. The product is
    // within 2^-51 a 2/pi < 2^-32 of the exact one, so |a - k pi/2| <=
    // pi/4 + 2^-31.
    const double k = nearest_integer(a * sine_tables::two_over_pi);

    // Step 2: t = a - k P1, exactly. k P1 = h1 + l1 by an exact product. For
    // k >= 1, a > 1/2 and h1 > 1 are multiples of 2^-53, and |a - h1| <=
    // |a - k pi/2| + k |pi/2 - P1| + |l1| < 1, so the difference is a
    // double; for k = 0 it is a itself.
    const DoubleDouble kp1 = two_product(k, p1);
    const double t = a - kp1.hi;

    // Step 3: what else k pi/2 holds: l1 (below 2^-33), k P2 = h2 + l2
    // exactly (h2 below 2^-33.8, l2 below 2^-87) and k P3 (below 2^-89).
    // l1 + h2 is exact as w.hi + w.lo (w.lo below 2^-86); the rest, below
    // 2^-85.2, is summed in two roundings of at most 2^-138.2 each, and
    // k P3's own rounding adds 2^-142.
    const DoubleDouble kp2 = two_product(k, p2);
    const DoubleDouble w = two_sum(kp1.lo, kp2.hi);
    const double tail = (w.lo + kp2.lo) + k * p3;

    // Step 4: r = t - w.hi - tail. The first difference is exact as s + e;
    // e - tail is rounded once, by at most u (ulp(s) / 2 + 2^-85.2) <=
    // 2^-106 |r| + 2^-138.2; the renormalization is exact. With k rho
    // (below 2^-143) the error is below 2^-136.3 + 2^-106 |r|.
    const DoubleDouble s = two_sum(t, -w.hi);
    const DoubleDouble r = two_sum(s.hi, s.lo - tail);

    const auto quadrant = static_cast<int>(static_cast<std::int64_t>(k) & 3);
    return ReducedArgument{r, quadrant, 0x1p-136 + 0x1p-105 * std::fabs(r.hi)};
}

} // namespace tubewrap
