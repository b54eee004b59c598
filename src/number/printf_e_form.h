// The commonest number of all, "%e" as printf writes it by default
// (-d.dddddde+dd), told from other text in a few word operations: its
// shape, for the reader that works out its value, and whether it is a
// finite number at all, for a pass that needs to know only that.
#pragma once

#include "io/byte_words.h"
#include "platform/compiler.h"

#include <cstdint>

namespace tubewrap {

// A number of the "%e" form, as its shape gives it.
struct PrintfENumber {
    bool negative;
    std::uint64_t seven; // its digits, the point taken out, in the word's first seven bytes
    int exponent;        // as written
    const char* end;     // one past it
};

// Whether the text at p has the "%e" form; 17 bytes from p must be
// readable. Read by read_number's rule, such a text is one number, of
// seven digits and an exponent of two.
TUBEWRAP_ALWAYS_INLINE bool printf_e_shape(const char* p, PrintfENumber& number) {
    number.negative = *p == '-';
    p += (*p == '-' || *p == '+') ? 1 : 0;
    // The point taken out leaves seven digits, and a '0' put in the eighth
    // byte lets one digit check cover them.
    const std::uint64_t head = load_word(p);
    const std::uint64_t tail = load_word(p + 8);
    number.seven = (head & 0xff) | ((head >> 8) & 0x00ffffffffffff00) | (std::uint64_t{'0'} << 56);
    const std::uint64_t exponent_sign = (tail >> 8) & 0xff;
    if (((head >> 8) & 0xff) != '.' || leading_digit_count(number.seven) != 8 ||
        (tail & 0xdf) != 'E' || (exponent_sign != '+' && exponent_sign != '-') ||
        leading_digit_count(tail >> 16) != 2) {
        return false;
    }
    const int size = static_cast<int>(((tail >> 16) & 0xff) - '0') * 10 +
                     static_cast<int>(((tail >> 24) & 0xff) - '0');
    number.exponent = exponent_sign == '-' ? -size : size;
    number.end = p + 12;
    return true;
}

// One past the "%e" number at p where read_number takes it as a finite
// value, else null; its value is not worked out. An exponent below +38
// keeps it below 10^38, within float range (one far below may round to
// 0, still a number). 17 bytes from p must be readable.
TUBEWRAP_ALWAYS_INLINE const char* finite_printf_e_number_end(const char* p) {
    PrintfENumber number;
    return printf_e_shape(p, number) && number.exponent < 38 ? number.end : nullptr;
}

} // namespace tubewrap
