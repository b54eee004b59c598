// Exact decimal values for the reference conversions. A value is kept as
// its significant digits and the place of the first one, so any binary
// fraction a double or a float midpoint can be, and any decimal text, is
// held without loss and compared digit by digit.
#pragma once

#include <cstdint>
#include <string>

namespace tubewrap::reference {

// value = 0.d1 d2 d3 ... * 10^exponent. The digits carry no leading or
// trailing zeros; zero has no digits (and its exponent is 0).
struct Decimal {
    std::string digits;
    std::int64_t exponent = 0;
};

// The exact value of mantissa * 2^binary_exponent.
Decimal decimal_expansion(std::uint64_t mantissa, int binary_exponent);

// -1, 0 or 1 as a < b, a == b, a > b (both non-negative).
int compare_decimals(const Decimal& a, const Decimal& b);

// Scientific text that reads back exactly: "d.ddd...e<exponent>", or "0".
std::string decimal_text(const Decimal& value);

} // namespace tubewrap::reference
