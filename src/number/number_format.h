// The output's number form: sign only when negative, one digit, a point,
// seven digits, E, the exponent's sign and three exponent digits, e.g.
// 1.0000000E+002. The value is rounded to 17 significant digits half up,
// then those digits to 8 half up. Zeros of either sign print as
// 0.0000000E+000.
#pragma once

#include <cstddef>

namespace tubewrap {

inline constexpr std::size_t number_text_max = 15; // "-d.dddddddE+ddd"

// Writes a finite value; returns one past the last character written.
char* format_number(char* out, double value);

// The same text by exact big-integer arithmetic alone: the fast path's
// fallback, and what it is checked against.
char* format_number_exact(char* out, double value);

} // namespace tubewrap
