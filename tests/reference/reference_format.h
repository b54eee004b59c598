// The output's number text, built the slow way: the exact decimal
// expansion of the double, rounded as a digit string to 17 significant
// digits half up, then to 8 half up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tubewrap::reference {

// value = d1.d2d3... * 10^exponent.
struct ScientificDigits {
    std::string digits;
    std::int64_t exponent = 0;
};

// Rounds non-zero digits to exactly `count` of them, half up on the
// magnitude; a carry out of the first digit raises the exponent.
ScientificDigits round_half_up(const ScientificDigits& value, std::size_t count);

// The exact value of |value| at 17 significant digits; value must be
// finite and non-zero.
ScientificDigits seventeen_digits(double value);

// "-d.dddddddE+ddd" for any finite value; zeros give "0.0000000E+000".
std::string reference_format(double value);

} // namespace tubewrap::reference
