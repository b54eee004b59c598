// Sine and cosine of a reduced argument in double-double: a table of
// sin and cos at multiples of 1/128 and short series for what is left.
#pragma once

#include "sine_cosine/double_double.h"

namespace tubewrap {

// Each result is within this fraction of its exact value.
inline constexpr double kernel_relative_error = 0x1p-84;

struct SineCosinePair {
    DoubleDouble sin;
    DoubleDouble cos;
};

// sin and cos of r.hi + r.lo, normalized, |r| <= pi/4 + 2^-30.
SineCosinePair sine_cosine_kernel(DoubleDouble r);

} // namespace tubewrap
