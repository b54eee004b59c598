// The fast evaluation of sine and cosine: reduction, double-double kernel
// and a rounding decision per value. It settles all but about one value in
// 2^30 and says which; correctly_rounded_sin_cos (sine_cosine.h) finishes
// the others exactly.
#pragma once

#include "sine_cosine/rounding_decision.h"

namespace tubewrap {

struct SineCosineDecisions {
    RoundingDecision sin;
    RoundingDecision cos;
};

// Any double. NaN and infinities give NaN, decided.
SineCosineDecisions fast_sine_cosine(double a);

// Below this, sin a rounds to a and cos a to 1.
inline constexpr double tiny_argument = 0x1p-27;

} // namespace tubewrap
