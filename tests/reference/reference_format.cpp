/*
 * Formats a double from its exact digits. seventeen_digits expands the double exactly and rounds
 * it to 17 digits. reference_format rounds those again to 8 and writes the sign, one digit, a
 * point, seven digits and a three-digit signed exponent.
 */
#include "reference/reference_format.h"

#include "reference/decimal_expansion.h"

#include <bit>
#include <cmath>
#include <cstdlib>

namespace tubewrap::reference {

ScientificDigits round_half_up(const ScientificDigits& value, std::size_t count) {
    ScientificDigits rounded{value.digits.substr(0, count), value.exponent};
    // Only the first dropped digit decides. For example, 1249 kept to 2 digits gives 12, and 1250
    // gives 13.
    bool up = value.digits.size() > count && value.digits[count] >= '5';
    rounded.digits.resize(count, '0');
    if (!up) {
        return rounded;
    }
    std::size_t i = count;
    // Trailing nines carry. For example, 1996 kept to 3 digits gives 199, whose nines become
    // zeros, and the 1 becomes 2, giving 200.
    while (i > 0 && rounded.digits[i - 1] == '9') {
        rounded.digits[--i] = '0';
    }
    if (i == 0) { // 99...9 became 100...0
        rounded.digits[0] = '1';
        ++rounded.exponent;
    } else {
        ++rounded.digits[i - 1];
    }
    return rounded;
}

ScientificDigits seventeen_digits(double value) {
    auto bits = std::bit_cast<std::uint64_t>(value);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    int binary_exponent = biased == 0 ? -1074 : biased - 1075;
    Decimal exact = decimal_expansion(mantissa, binary_exponent);
    // Decimal's exponent means 0.d1d2... times 10^exponent, while ScientificDigits means d1.d2...,
    // hence the minus one.
    return round_half_up({exact.digits, exact.exponent - 1}, 17);
}

std::string reference_format(double value) {
    if (value == 0) {
        return "0.0000000E+000";
    }
    ScientificDigits eight = round_half_up(seventeen_digits(value), 8);
    std::string text = std::signbit(value) ? "-" : "";
    text += eight.digits[0];
    text += '.';
    text.append(eight.digits, 1);
    text += eight.exponent < 0 ? "E-" : "E+";
    std::string exponent = std::to_string(std::llabs(eight.exponent));
    // Double magnitudes lie between about 4.9e-324 and 1.8e308, so the exponent has at most three
    // digits.
    text.append(3 - exponent.size(), '0');
    return text + exponent;
}

} // namespace tubewrap::reference
