// The exact path of sine and cosine, for the values the fast one leaves
// undecided: the same reduction and series in fixed point of hundreds of
// bits, with a rounding decision, repeated at rising precision until it
// decides.
#pragma once

#include "sine_cosine/rounding_decision.h"

namespace tubewrap {

struct ExactSineCosine {
    RoundingDecision sin;
    RoundingDecision cos;
};

// The precisions tried, in 32-bit fraction words: 256, 512 and 1024 bits.
inline constexpr int exact_first_words = 8;
inline constexpr int exact_last_words = 32;

// sin a and cos a for finite a with |a| >= 2^-30, from `fraction_words`
// words (exact_first_words to exact_last_words) of fixed point.
ExactSineCosine exact_sine_cosine_at(double a, int fraction_words);

// The same at 256 bits, then 512 and 1024 until both are decided.
ExactSineCosine exact_sine_cosine(double a);

} // namespace tubewrap
