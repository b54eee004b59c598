/*
 * Formats a double as eight significant digits in the fixed form d.dddddddE±ddd: 14 characters,
 * plus a leading minus when negative. format_number takes the double's bits apart and tries
 * round_to_eight_digits_fast, which scales the value by a power of five into a 128-bit integer
 * part and fraction. Values that path refuses go to format_number_exact. Either way,
 * write_eight_digits lays out the resulting EightDigits.
 */
#include "stl/number_format.h"

#include "stl/exact_decimal.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tubewrap {

namespace {

__extension__ typedef unsigned __int128 uint128;

// The two-digit strings "00" to "99" back to back, so the number n below 100 finds its two
// characters at index 2 * n.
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

// two_digits must be below 100, or the copy reads past the table.
char* write_pair(char* out, std::uint32_t two_digits) {
    std::memcpy(out, digit_pairs + 2 * two_digits, 2);
    return out + 2;
}

char* write_eight_digits(char* out, bool negative, EightDigits d) {
    if (negative) {
        *out++ = '-';
    }
    // digits is expected to hold eight digits, from 10000000 to 99999999, so lead is the one digit
    // before the point.
    std::uint32_t lead = d.digits / 10000000;
    std::uint32_t rest = d.digits % 10000000; // seven digits
    *out++ = static_cast<char>('0' + lead);
    *out++ = '.';
    *out++ = static_cast<char>('0' + rest / 1000000);
    rest %= 1000000;
    out = write_pair(out, rest / 10000);
    out = write_pair(out, rest / 100 % 100);
    out = write_pair(out, rest % 100);
    *out++ = 'E';
    int exponent = d.exponent;
    *out++ = exponent < 0 ? '-' : '+';
    // The first exponent digit comes from magnitude / 100. Example: digits 12345678 with exponent
    // -3 give "1.2345678E-003".
    auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
    *out++ = static_cast<char>('0' + magnitude / 100);
    return write_pair(out, magnitude % 100);
}

char* write_zero(char* out) {
    std::memcpy(out, "0.0000000E+000", 14);
    return out + 14;
}

// Exact for 1e-20 <= value < 1e8, where value * 10^(7 - exponent) is
// mantissa * 5^p * 2^shift with 0 <= p <= 27, so it fits in 128 bits with
// its fraction. Returns false outside that range.
bool round_to_eight_digits_fast(std::uint64_t mantissa, int binary_exponent, EightDigits& result) {
    // About log10 of the value's top bit: within one of the decimal
    // exponent; the integer part's digit count below settles it.
    int top_bit = binary_exponent + std::bit_width(mantissa) - 1;
    // Example for 1.0: mantissa 2^52 and binary_exponent -52 give top_bit 0 and exponent 0. Then p
    // is 7, shift is 45, and integer is 2^52 * 5^7 >> 45 = 10000000, an eight-digit result with
    // exponent 0.
    int exponent = (top_bit * 78913) >> 18;
    // Each attempt moves the guess by one decade where the integer part has too many or too few
    // digits.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int p = 7 - exponent;
        if (p < 0 || p > 27) {
            return false;
        }
        // mantissa < 2^53 and 5^27 < 2^63: the product fits.
        uint128 scaled = uint128{mantissa} * pow5_table[p];
        int shift = -(binary_exponent + p);
        uint128 integer = 0;
        uint128 fraction = 0;
        // With shift <= 0 the scaled value is a whole number and its fraction stays zero, so it
        // never rounds up.
        if (shift <= 0) {
            if (-shift > 40) {
                return false;
            }
            integer = scaled << -shift;
        } else {
            if (shift >= 128) {
                return false;
            }
            integer = scaled >> shift;
            fraction = scaled & ((uint128{1} << shift) - 1);
        }
        if (integer >= 100000000) {
            ++exponent;
            continue;
        }
        if (integer < 10000000) {
            --exponent;
            continue;
        }
        // The integer part has 8 digits, so shift <= 92 and both products
        // below stay under 2^124. Rounding the 9 further digits half up and
        // then the 9th half up raises the 8 digits exactly when
        // fraction >= 0.4999999995.
        bool round_up = shift > 0 && fraction * 2000000000u >= uint128{999999999} << shift;
        auto digits = static_cast<std::uint32_t>(integer) + (round_up ? 1 : 0);
        // Rounding 99999999 up carries to nine digits; the result becomes 10000000 one decade
        // higher.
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
    // Both signed zeros print as zero, without a minus.
    if (biased == 0 && fraction == 0) {
        return write_zero(out);
    }
    EightDigits digits{};
    // biased 0 with a nonzero fraction is a subnormal; it skips the fast path and goes to the
    // exact one. Subtracting 1075 removes the bias of 1023 and the 52 fraction bits, so mantissa *
    // 2^(biased - 1075) is the value.
    if (biased != 0 &&
        round_to_eight_digits_fast(fraction | (std::uint64_t{1} << 52), biased - 1075, digits)) {
        return write_eight_digits(out, negative, digits);
    }
    return format_number_exact(out, value);
}

// The sign is written separately and only the magnitude is rounded.
char* format_number_exact(char* out, double value) {
    if (value == 0) {
        return write_zero(out);
    }
    bool negative = value < 0;
    return write_eight_digits(out, negative,
                              round_to_eight_digits_exact(negative ? -value : value));
}

} // namespace tubewrap
