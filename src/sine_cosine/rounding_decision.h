// Whether an approximation with a known error bound settles the nearest
// double, the step that lets a fast evaluation answer for itself.
#pragma once

#include "sine_cosine/double_double.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tubewrap {

struct RoundingDecision {
    double value; // the nearest double, when decided
    bool decided; // false: the exact value may round to a neighbour
};

// The next double above and below a finite x (next_up(-0) is the
// smallest subnormal, as for +0): one more or one less in the bit pattern
// read as a magnitude, moving away from or towards zero by x's sign. The
// same as std::nextafter towards +-infinity, without its call.
inline double next_up(double x) {
    assert(std::isfinite(x));
    const auto bits = std::bit_cast<std::uint64_t>(x);
    if (x == 0) {
        return std::numeric_limits<double>::denorm_min();
    }
    return std::bit_cast<double>(x > 0 ? bits + 1 : bits - 1);
}

inline double next_down(double x) {
    return -next_up(-x);
}

// The nearest double to every real within `bound` of x.hi + x.lo, when that
// is one double. x.lo - bound and x.lo + bound are rounded and then moved
// one step outwards, so the two doubles bracket the interval's ends; the
// rounded sums with x.hi are then the nearest doubles to the bracket's ends
// and, rounding being monotonic, enclose the nearest double to anything in
// between. Needs x.hi finite and |x.lo| + bound far from overflow.
inline RoundingDecision round_within(DoubleDouble x, double bound) {
    const double lower = x.hi + next_down(x.lo - bound);
    const double upper = x.hi + next_up(x.lo + bound);
    return RoundingDecision{lower, lower == upper};
}

} // namespace tubewrap
