// Argument reduction for sine and cosine: a positive finite a as
// r + (quadrant + 4n) pi/2 for some integer n, with |r| <= pi/4 + 2^-30,
// r in double-double and a proven bound on its error. Two ways, by size:
//   cody_waite_reduction   pi/4 < a < 2^20: a minus k times pi/2 in three
//                          doubles, every product exact;
//   payne_hanek_reduction  2^20 <= a: only the bits of 2/pi that reach the
//                          fraction of a * 2/pi, in integer words.
#pragma once

#include "sine_cosine/double_double.h"

namespace tubewrap {

// Where the first reduction hands over to the second.
inline constexpr double payne_hanek_threshold = 0x1p20;

struct ReducedArgument {
    DoubleDouble r;   // normalized
    int quadrant = 0; // 0 to 3
    double error = 0; // |r.hi + r.lo - exact r| <= error
};

// For a in (0, payne_hanek_threshold). The error is at most
// 2^-136 + 2^-105 |r|; a <= pi/4 comes back unreduced and exact.
ReducedArgument cody_waite_reduction(double a);

// For finite a >= payne_hanek_threshold. The error is at most
// 2^-138 + 2^-102 |r|.
ReducedArgument payne_hanek_reduction(double a);

} // namespace tubewrap
