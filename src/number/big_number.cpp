/*
 * Implements unsigned arithmetic on BigNumber, whose 32-bit limbs run least significant first and
 * whose size is kept trimmed so the top limb in use is non-zero. Values are built with big_from,
 * grown by small multiplies, small adds and left shifts, then compared and subtracted. big_divide
 * combines these into a restoring division that returns up to 63 quotient bits plus the
 * remainder's position against one half. Every limb append goes through push_limb, which asserts
 * the fixed capacity.
 */
#include "number/big_number.h"

#include <bit>
#include <cassert>

namespace tubewrap {

namespace {

// Drops zero top limbs so big_compare can rank numbers by size alone; zero ends with size 0.
void trim(BigNumber& a) {
    while (a.size > 0 && a.limbs[a.size - 1] == 0) {
        --a.size;
    }
}

void push_limb(BigNumber& a, std::uint32_t limb) {
    assert(a.size < big_number_limbs);
    a.limbs[a.size++] = limb;
}

// Each limb takes the low bit of the limb above as its new top bit.
void shift_right_one(BigNumber& a) {
    for (int i = 0; i < a.size; ++i) {
        std::uint32_t high = i + 1 < a.size ? a.limbs[i + 1] : 0;
        a.limbs[i] = (a.limbs[i] >> 1) | (high << 31);
    }
    trim(a);
}

} // namespace

BigNumber big_from(std::uint64_t value) {
    BigNumber a;
    // Example: 2^32 + 5 gives limbs {5, 1}; zero gives size 0.
    while (value != 0) {
        push_limb(a, static_cast<std::uint32_t>(value));
        value >>= 32;
    }
    return a;
}

void big_multiply_small(BigNumber& a, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < a.size; ++i) {
        std::uint64_t product = std::uint64_t{a.limbs[i]} * factor + carry;
        a.limbs[i] = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) {
        push_limb(a, static_cast<std::uint32_t>(carry));
    }
    // Multiplying by zero zeroes every limb, and trim then brings size back to 0.
    trim(a);
}

void big_add_small(BigNumber& a, std::uint32_t addend) {
    std::uint64_t carry = addend;
    // Stops as soon as the carry is spent; adding to zero pushes the addend as the only limb.
    for (int i = 0; i < a.size && carry != 0; ++i) {
        std::uint64_t sum = std::uint64_t{a.limbs[i]} + carry;
        a.limbs[i] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
    if (carry != 0) {
        push_limb(a, static_cast<std::uint32_t>(carry));
    }
}

void big_multiply_pow5(BigNumber& a, int exponent) {
    constexpr std::uint32_t pow5_13 = 1220703125; // the largest power of 5 in 32 bits
    for (; exponent >= 13; exponent -= 13) {
        big_multiply_small(a, pow5_13);
    }
    // Covers the remaining exponent below 13, at most 5^12, so it fits in 32 bits. Example:
    // exponent 30 multiplies twice by 5^13, then by 5^4 = 625.
    std::uint32_t rest = 1;
    for (; exponent > 0; --exponent) {
        rest *= 5;
    }
    big_multiply_small(a, rest);
}

void big_multiply_pow10(BigNumber& a, int exponent) {
    // Uses 10^e = 5^e * 2^e.
    big_multiply_pow5(a, exponent);
    big_shift_left(a, exponent);
}

void big_shift_left(BigNumber& a, int bits) {
    if (a.size == 0 || bits == 0) {
        return;
    }
    int limb_shift = bits / 32;
    int bit_shift = bits % 32;
    int old_size = a.size;
    // Example: 2 limbs shifted by 40 bits gives limb_shift 1, bit_shift 8 and 4 limbs. The loop
    // runs from the top down so no source limb is overwritten before it is read.
    int new_size = old_size + limb_shift + (bit_shift != 0 ? 1 : 0);
    assert(new_size <= big_number_limbs);
    for (int i = new_size - 1; i >= 0; --i) {
        int source = i - limb_shift;
        std::uint32_t low = source >= 0 && source < old_size ? a.limbs[source] : 0;
        std::uint32_t lower =
            bit_shift != 0 && source - 1 >= 0 && source - 1 < old_size ? a.limbs[source - 1] : 0;
        // A zero bit_shift takes the limb whole, which avoids shifting by 32, undefined for 32-bit
        // values.
        a.limbs[i] = bit_shift != 0 ? (low << bit_shift) | (lower >> (32 - bit_shift)) : low;
    }
    a.size = new_size;
    trim(a);
}

int big_bit_length(const BigNumber& a) {
    if (a.size == 0) {
        return 0;
    }
    // Example: 2 limbs with a top limb of 5 gives 32 + 3 = 35 bits.
    return 32 * (a.size - 1) + static_cast<int>(std::bit_width(a.limbs[a.size - 1]));
}

int big_compare(const BigNumber& a, const BigNumber& b) {
    if (a.size != b.size) {
        return a.size < b.size ? -1 : 1;
    }
    for (int i = a.size - 1; i >= 0; --i) {
        if (a.limbs[i] != b.limbs[i]) {
            return a.limbs[i] < b.limbs[i] ? -1 : 1;
        }
    }
    return 0;
}

void big_subtract(BigNumber& a, const BigNumber& b) {
    std::int64_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        std::int64_t difference =
            std::int64_t{a.limbs[i]} - (i < b.size ? std::int64_t{b.limbs[i]} : 0) - borrow;
        borrow = difference < 0 ? 1 : 0;
        // Adding 2^32 on a borrow makes the limb the wrapped difference.
        a.limbs[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
    }
    assert(borrow == 0);
    trim(a);
}

BigQuotient big_divide(BigNumber numerator, const BigNumber& denominator, int quotient_bits) {
    // Restoring division, one quotient bit per step: slow but plain, and
    // only the rare exact paths come here.
    BigNumber shifted = denominator;
    // Aligns the divisor with the top quotient bit; it is halved after each step.
    big_shift_left(shifted, quotient_bits - 1);
    std::uint64_t quotient = 0;
    for (int bit = quotient_bits - 1; bit >= 0; --bit) {
        if (big_compare(numerator, shifted) >= 0) {
            big_subtract(numerator, shifted);
            quotient |= std::uint64_t{1} << bit;
        }
        shift_right_one(shifted);
    }
    // Comparing twice the remainder with the denominator tells whether the remainder is below, at
    // or above half.
    big_shift_left(numerator, 1);
    return BigQuotient{quotient, big_compare(numerator, denominator)};
}

} // namespace tubewrap
