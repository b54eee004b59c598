#include "sine_cosine/wide_fixed.h"

#include "sine_cosine/binary64_parts.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace tubewrap {

WideFixed wide_zero(int words) {
    assert(words >= 2 && words <= wide_max_words);
    WideFixed a;
    a.words = words;
    return a;
}

WideFixed wide_integer(std::uint32_t value, int words) {
    WideFixed a = wide_zero(words);
    a.word[0] = value;
    return a;
}

WideFixed wide_from_double(double a, int words) {
    assert(a >= 0 && a < 0x1p32);
    WideFixed result = wide_zero(words);
    if (a == 0) {
        return result;
    }
    const Binary64Parts parts = binary64_parts(a);
    // The mantissa's bit k is worth 2^(exponent + k): bit 31 - exponent - k
    // of the word string, counted from the integer part's top bit.
    for (int k = 0; k < 53; ++k) {
        if ((parts.mantissa >> k & 1u) != 0) {
            const int b = 31 - parts.exponent - k;
            assert(b >= 0 && b < 32 * words);
            result.word[b / 32] |= 1u << (31 - b % 32);
        }
    }
    return result;
}

bool wide_is_zero(const WideFixed& a) {
    for (int i = 0; i < a.words; ++i) {
        if (a.word[i] != 0) {
            return false;
        }
    }
    return true;
}

int wide_compare(const WideFixed& a, const WideFixed& b) {
    assert(a.words == b.words);
    for (int i = 0; i < a.words; ++i) {
        if (a.word[i] != b.word[i]) {
            return a.word[i] < b.word[i] ? -1 : 1;
        }
    }
    return 0;
}

void wide_add(WideFixed& a, const WideFixed& b) {
    assert(a.words == b.words);
    std::uint64_t carry = 0;
    for (int i = a.words - 1; i >= 0; --i) {
        const std::uint64_t sum = std::uint64_t{a.word[i]} + b.word[i] + carry;
        a.word[i] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
    assert(carry == 0);
}

void wide_subtract(WideFixed& a, const WideFixed& b) {
    assert(wide_compare(a, b) >= 0);
    std::uint64_t borrow = 0;
    for (int i = a.words - 1; i >= 0; --i) {
        const std::uint64_t difference = std::uint64_t{a.word[i]} - b.word[i] - borrow;
        a.word[i] = static_cast<std::uint32_t>(difference);
        borrow = difference >> 63;
    }
}

WideFixed wide_multiply(const WideFixed& a, const WideFixed& b) {
    assert(a.words == b.words);
    const int n = a.words;
    // Column k of the full product is worth 2^-32k; columns from n on are
    // dropped, after their carries have been taken into column n - 1. Each
    // column sums products of at most (2^32 - 1)^2 in a 64-bit word and a
    // separate count of its overflows.
    std::uint64_t column[2 * wide_max_words] = {};
    std::uint32_t overflow[2 * wide_max_words] = {};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const std::uint64_t p = std::uint64_t{a.word[i]} * b.word[j];
            const int k = i + j;
            column[k] += p;
            overflow[k] += column[k] < p ? 1u : 0u;
        }
    }
    // Carries from the last column up: column k's value is
    // overflow * 2^64 + column, plus what came from below.
    WideFixed product = wide_zero(n);
    std::uint64_t carry_low = 0;  // carry into the current column, low word
    std::uint64_t carry_high = 0; // and its part at 2^64 (small)
    for (int k = 2 * n - 2; k >= 0; --k) {
        const std::uint64_t low = column[k] + carry_low;
        const std::uint64_t high = overflow[k] + carry_high + (low < carry_low ? 1u : 0u);
        if (k < n) {
            product.word[k] = static_cast<std::uint32_t>(low);
        }
        carry_low = (low >> 32) | (high << 32);
        carry_high = high >> 32;
    }
    assert(carry_low == 0 && carry_high == 0);
    return product;
}

void wide_divide_small(WideFixed& a, std::uint32_t d) {
    assert(d >= 1);
    std::uint64_t rest = 0;
    for (int i = 0; i < a.words; ++i) {
        const std::uint64_t current = rest << 32 | a.word[i];
        a.word[i] = static_cast<std::uint32_t>(current / d);
        rest = current % d;
    }
}

double wide_nearest_double(const WideFixed& a) {
    int first = 0;
    while (first < a.words && a.word[first] == 0) {
        ++first;
    }
    if (first == a.words) {
        return 0.0;
    }
    // Bit b of the word string (b = 0 the integer part's top bit) is worth
    // 2^(31 - b); the leading one is bit `top`.
    const int top = 32 * first + std::countl_zero(a.word[first]);
    auto bit = [&](int b) -> std::uint64_t {
        return b >= 32 * a.words ? 0 : (a.word[b / 32] >> (31 - b % 32)) & 1u;
    };
    std::uint64_t mantissa = 0;
    for (int b = top; b < top + 53; ++b) {
        mantissa = mantissa << 1 | bit(b);
    }
    const bool half = bit(top + 53) != 0;
    bool beyond_half = false;
    for (int b = top + 54; b < 32 * a.words && !beyond_half; ++b) {
        beyond_half = bit(b) != 0;
    }
    if (half && (beyond_half || (mantissa & 1u) != 0)) {
        ++mantissa; // 2^53 still converts exactly
    }
    return std::ldexp(static_cast<double>(mantissa), 31 - top - 52);
}

} // namespace tubewrap
