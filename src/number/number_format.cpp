#include "number/number_format.h"

#include "number/exact_decimal.h"
#include "platform/compiler.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tubewrap {

namespace {

constexpr char digit_pairs[] = "00010203040506070809"
                               "10111213141516171819"
                               "20212223242526272829"
                               "30313233343536373839"
                               "40414243444546474849"
                               "50515253545556575859"
                               "60616263646566676869"
                               "70717273747576777879"
                               "80818283848586878889"
                               "90919293949596979899";

constexpr std::uint64_t pow5_table[28] = {
    1u,
    5u,
    25u,
    125u,
    625u,
    3125u,
    15625u,
    78125u,
    390625u,
    1953125u,
    9765625u,
    48828125u,
    244140625u,
    1220703125u,
    6103515625u,
    30517578125u,
    152587890625u,
    762939453125u,
    3814697265625u,
    19073486328125u,
    95367431640625u,
    476837158203125u,
    2384185791015625u,
    11920928955078125u,
    59604644775390625u,
    298023223876953125u,
    1490116119384765625u,
    7450580596923828125u,
};

char* write_pair(char* out, std::uint32_t two_digits) {
    std::memcpy(out, digit_pairs + 2 * std::size_t{two_digits}, 2);
    return out + 2;
}

// The 8 digits of d < 10^8 as ASCII, most significant first, computed in
// lanes of one 64-bit word: two 4-digit halves, then four pairs, then the
// digits. Each lane's product stays inside the lane (9999 * 10486 < 2^27,
// 99 * 103 < 2^14), and the multipliers divide exactly in those ranges.
std::uint64_t eight_ascii_digits(std::uint32_t d) {
    std::uint64_t halves = (d / 10000) | (std::uint64_t{d % 10000} << 32);
    std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007f0000007f;
    std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    std::uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000f;
    std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
    return digits + 0x3030303030303030;
}

char* write_eight_digits(char* out, bool negative, EightDigits d) {
    *out = '-';
    out += negative ? 1 : 0;
    // All eight digits one place on, then the first moved in front of the point.
    std::uint64_t ascii = eight_ascii_digits(d.digits);
    std::memcpy(out + 1, &ascii, 8);
    out[0] = out[1];
    out[1] = '.';
    out[9] = 'E';
    int exponent = d.exponent;
    out[10] = exponent < 0 ? '-' : '+';
    auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
    out[11] = static_cast<char>('0' + magnitude / 100);
    return write_pair(out + 12, magnitude % 100);
}

char* write_zero(char* out) {
    constexpr std::string_view zero = "0.0000000E+000";
    std::memcpy(out, zero.data(), zero.size());
    return out + zero.size();
}

// Rounding the 9 digits after the first 8 half up, and then the 9th half
// up, raises the 8 digits exactly when the rest is >= 0.4999999995. For a
// rest of `shift` bits that is rest >= 2^(shift-1) - floor(2^(shift-1) /
// 10^9), since 2^(shift-1) is whole.
template <typename Word> constexpr auto round_up_thresholds() {
    constexpr std::size_t bits = sizeof(Word) * 8;
    std::array<Word, bits> thresholds{};
    for (std::size_t shift = 1; shift < bits; ++shift) {
        Word half = Word{1} << (shift - 1);
        thresholds[shift] = half - half / 1000000000;
    }
    return thresholds;
}

constexpr auto round_up_thresholds_64 = round_up_thresholds<std::uint64_t>();
constexpr auto round_up_thresholds_128 = round_up_thresholds<uint128>();

// Splits scaled * 2^-shift into its integer part and whether the rest
// rounds the 8 digits up; false when the integer part does not fit.
template <typename Word>
bool split_scaled(Word scaled, int shift, std::uint64_t& integer, bool& round_up) {
    constexpr int bits = sizeof(Word) * 8;
    if (shift <= 0) {
        // A whole number; the digits wanted are below 10^9 < 2^30.
        if (-shift >= 30 || (scaled >> (30 + shift)) != 0) {
            return false;
        }
        integer = static_cast<std::uint64_t>(scaled << -shift);
        round_up = false;
        return true;
    }
    if (shift >= bits) {
        return false;
    }
    Word high = scaled >> shift;
    if (high >= 1000000000) {
        return false;
    }
    integer = static_cast<std::uint64_t>(high);
    Word rest = scaled & ((Word{1} << shift) - 1);
    if constexpr (sizeof(Word) == 8) {
        round_up = rest >= round_up_thresholds_64[static_cast<std::size_t>(shift)];
    } else {
        round_up = rest >= round_up_thresholds_128[static_cast<std::size_t>(shift)];
    }
    return true;
}

// Exact for 1e-20 <= value < 1e8, where value * 10^(7 - exponent) is
// mantissa * 5^p * 2^-shift with 0 <= p <= 27, so it fits in 128 bits with
// its fraction, and in 64 where the widths allow (floats, mostly). Returns
// false outside that range.
bool round_to_eight_digits_fast(std::uint64_t mantissa, int binary_exponent, EightDigits& result) {
    // Trailing zero bits only cost width: a widened float has 29 of them.
    int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    binary_exponent += zeros;
    // About log10 of the value's top bit: within one of the decimal
    // exponent; the integer part's digit count below settles it.
    const int mantissa_bits = static_cast<int>(std::bit_width(mantissa));
    int top_bit = binary_exponent + mantissa_bits - 1;
    int exponent = (top_bit * 78913) >> 18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int p = 7 - exponent;
        if (p < 0 || p > 27) {
            return false;
        }
        int shift = -(binary_exponent + p);
        std::uint64_t integer = 0;
        bool round_up = false;
        bool fits = false;
        if (mantissa_bits + static_cast<int>(std::bit_width(pow5_table[p])) <= 64) {
            fits = split_scaled<std::uint64_t>(mantissa * pow5_table[p], shift, integer, round_up);
        } else {
            // mantissa < 2^53 and 5^27 < 2^63: the product fits.
            fits =
                split_scaled<uint128>(uint128{mantissa} * pow5_table[p], shift, integer, round_up);
        }
        if (!fits) {
            return false;
        }
        if (integer >= 100000000) {
            ++exponent;
            continue;
        }
        if (integer < 10000000) {
            --exponent;
            continue;
        }
        auto digits = static_cast<std::uint32_t>(integer) + (round_up ? 1 : 0);
        if (digits == 100000000) {
            digits = 10000000;
            ++exponent;
        }
        result = {digits, exponent};
        return true;
    }
    return false;
}

} // namespace

char* format_number(char* out, double value) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    bool negative = (bits >> 63) != 0;
    int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0 && fraction == 0) {
        return write_zero(out);
    }
    EightDigits digits{};
    if (biased != 0 &&
        round_to_eight_digits_fast(fraction | (std::uint64_t{1} << 52), biased - 1075, digits)) {
        return write_eight_digits(out, negative, digits);
    }
    return format_number_exact(out, value);
}

char* format_number_exact(char* out, double value) {
    if (value == 0) {
        return write_zero(out);
    }
    bool negative = value < 0;
    return write_eight_digits(out, negative,
                              round_to_eight_digits_exact(negative ? -value : value));
}

} // namespace tubewrap
