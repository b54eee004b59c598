#include "sine_cosine/fast_sine_cosine.h"

#include "sine_cosine/quadrant_reduction.h"
#include "sine_cosine/sine_cosine_kernel.h"

#include <cmath>
#include <limits>

namespace tubewrap {

namespace {

// |value - exact| for a kernel value at a reduced argument off by at most
// `reduction_error`: the kernel's relative error at the computed argument,
// plus the argument's error (sin and cos change no faster than it). The
// factors' extra 0.4% covers the kernel's bound taken at value.hi and the
// roundings of this sum.
double error_bound(DoubleDouble value, double reduction_error) {
    return 0x1.01p0 * kernel_relative_error * std::fabs(value.hi) + 0x1.01p0 * reduction_error;
}

} // namespace

SineCosineDecisions fast_sine_cosine(double a) {
    // Step 1: NaN and infinities.
    if (!std::isfinite(a)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return SineCosineDecisions{{nan, true}, {nan, true}};
    }

    // Step 2: tiny arguments, signed zeros and subnormals among them. For
    // 0 < |a| < 2^-27, sin a lies between a - a^3/6 and a, within
    // |a| 2^-54 / 6 of a; the neighbour of a towards zero is at least
    // |a| 2^-53 away, so a is the nearest double. cos a lies between
    // 1 - a^2/2 > 1 - 2^-55 and 1, above the midpoint 1 - 2^-54 below 1.
    const double magnitude = std::fabs(a);
    if (magnitude < tiny_argument) {
        return SineCosineDecisions{{a, true}, {1.0, true}};
    }

    // Step 3: reduce |a|; sin is odd, cos even.
    const ReducedArgument reduced = magnitude < payne_hanek_threshold
                                        ? cody_waite_reduction(magnitude)
                                        : payne_hanek_reduction(magnitude);

    // Step 4: the kernel, then the quadrant: a = r + q pi/2 turns (sin r,
    // cos r) into (cos r, -sin r), (-sin r, -cos r), (-cos r, sin r) for
    // q = 1, 2, 3.
    const SineCosinePair values = sine_cosine_kernel(reduced.r);
    DoubleDouble sin_a = values.sin;
    DoubleDouble cos_a = values.cos;
    switch (reduced.quadrant) {
    case 1:
        sin_a = values.cos;
        cos_a = negated(values.sin);
        break;
    case 2:
        sin_a = negated(values.sin);
        cos_a = negated(values.cos);
        break;
    case 3:
        sin_a = negated(values.cos);
        cos_a = values.sin;
        break;
    default:
        break;
    }
    if (a < 0) {
        sin_a = negated(sin_a);
    }

    // Step 5: round each, if its bound settles it.
    return SineCosineDecisions{round_within(sin_a, error_bound(sin_a, reduced.error)),
                               round_within(cos_a, error_bound(cos_a, reduced.error))};
}

} // namespace tubewrap
