#include "reference/decimal_expansion.h"

#include <vector>

namespace tubewrap::reference {

namespace {

constexpr std::uint32_t limb_base = 1000000000; // nine decimal digits a limb

// Least significant limb first.
using Limbs = std::vector<std::uint32_t>;

void multiply(Limbs& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : n) {
        std::uint64_t product = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product % limb_base);
        carry = product / limb_base;
    }
    while (carry != 0) {
        n.push_back(static_cast<std::uint32_t>(carry % limb_base));
        carry /= limb_base;
    }
}

// Multiplies by base^count, a few powers at a time: `chunk` is base^per_chunk
// and must stay below 2^32.
void multiply_power(Limbs& n, std::uint32_t base, int count, std::uint32_t chunk, int per_chunk) {
    for (; count >= per_chunk; count -= per_chunk) {
        multiply(n, chunk);
    }
    for (; count > 0; --count) {
        multiply(n, base);
    }
}

std::string to_digits(const Limbs& n) {
    std::string text;
    for (auto limb = n.rbegin(); limb != n.rend(); ++limb) {
        std::string part = std::to_string(*limb);
        if (!text.empty()) {
            part.insert(0, 9 - part.size(), '0');
        }
        text += part;
    }
    return text;
}

} // namespace

Decimal decimal_expansion(std::uint64_t mantissa, int binary_exponent) {
    if (mantissa == 0) {
        return {};
    }
    Limbs n;
    for (std::uint64_t rest = mantissa; rest != 0; rest /= limb_base) {
        n.push_back(static_cast<std::uint32_t>(rest % limb_base));
    }
    // m * 2^-k is m * 5^k / 10^k: an integer and a shift of the point.
    std::int64_t point_shift = 0;
    if (binary_exponent >= 0) {
        multiply_power(n, 2, binary_exponent, std::uint32_t{1} << 30, 30);
    } else {
        multiply_power(n, 5, -binary_exponent, 1220703125, 13);
        point_shift = binary_exponent;
    }
    Decimal value;
    value.digits = to_digits(n);
    value.exponent = static_cast<std::int64_t>(value.digits.size()) + point_shift;
    value.digits.erase(value.digits.find_last_not_of('0') + 1);
    return value;
}

int compare_decimals(const Decimal& a, const Decimal& b) {
    if (a.digits.empty() || b.digits.empty()) {
        return a.digits.empty() == b.digits.empty() ? 0 : (a.digits.empty() ? -1 : 1);
    }
    if (a.exponent != b.exponent) {
        return a.exponent < b.exponent ? -1 : 1;
    }
    // Without trailing zeros, the plain string order is the order of values.
    int order = a.digits.compare(b.digits);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string decimal_text(const Decimal& value) {
    if (value.digits.empty()) {
        return "0";
    }
    std::string text(1, value.digits[0]);
    if (value.digits.size() > 1) {
        text += '.';
        text.append(value.digits, 1);
    }
    return text + "e" + std::to_string(value.exponent - 1);
}

} // namespace tubewrap::reference
