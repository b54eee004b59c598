/*
 * Reads one decimal number without floating-point shortcuts. lex_number turns the text after
 * leading whitespace into a sign and an exact Decimal. nearest_float starts from strtof's guess
 * and steps the bit pattern until the magnitude lies between the midpoints around it.
 * reference_read then restores the sign. A zero value skips the search, and running past the
 * largest float gives out_of_range with an infinity.
 */
#include "reference/reference_read.h"

#include "reference/decimal_expansion.h"
#include "reference/float_midpoints.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace tubewrap::reference {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(std::string_view text, std::size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

std::size_t digits_end(std::string_view text, std::size_t i) {
    while (is_digit(text, i)) {
        ++i;
    }
    return i;
}

// Any text this program reads is far shorter than this, so an exponent
// beyond it puts the first digit out of all float range either way.
constexpr std::int64_t exponent_clamp = 1000000000000000;

// found means at least one digit matched; empty magnitude digits then mean zero, and end is where
// lexing stopped.
struct Lexed {
    bool found = false;
    bool negative = false;
    Decimal magnitude;
    std::size_t end = 0;
};

Lexed lex_number(std::string_view text, std::size_t i) {
    Lexed lexed;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        lexed.negative = text[i] == '-';
        ++i;
    }
    std::size_t integer_end = digits_end(text, i);
    // Integer and fraction digits form one string; integer_digits records where the point was.
    std::string digits(text.substr(i, integer_end - i));
    auto integer_digits = static_cast<std::int64_t>(digits.size());
    i = integer_end;
    if (i < text.size() && text[i] == '.') {
        std::size_t fraction_end = digits_end(text, i + 1);
        digits.append(text.substr(i + 1, fraction_end - i - 1));
        i = fraction_end;
    }
    if (digits.empty()) {
        return lexed; // a sign or a point alone starts nothing
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negative_exponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            negative_exponent = text[j] == '-';
            ++j;
        }
        // Without a digit after the e and optional sign, no exponent is taken, so "1e+" stops
        // after the 1.
        if (is_digit(text, j)) {
            for (; is_digit(text, j); ++j) {
                exponent = std::min(exponent * 10 + (text[j] - '0'), exponent_clamp);
            }
            exponent = negative_exponent ? -exponent : exponent;
            i = j;
        }
    }
    lexed.found = true;
    lexed.end = i;
    // Leading and trailing zeros are stripped. For example, "0.0120e1" gives digits "00120" and
    // first 2, so the digits become "12" and the exponent 1 - 2 + 1 = 0, meaning 0.12. All zeros
    // leave the digits empty.
    std::size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos) {
        std::size_t last = digits.find_last_not_of('0');
        lexed.magnitude.digits = digits.substr(first, last + 1 - first);
        lexed.magnitude.exponent = integer_digits - static_cast<std::int64_t>(first) + exponent;
    }
    return lexed;
}

// A starting point near the answer for a value that is not zero; the
// search below corrects it.
std::uint32_t guess_bits(const Decimal& magnitude) {
    // strtof only seeds the search, and a guess at or past infinity is pulled back to the largest
    // finite pattern.
    std::int64_t exponent = std::clamp<std::int64_t>(magnitude.exponent, -99999, 99999);
    std::string text = "0." + magnitude.digits.substr(0, 9) + "e" + std::to_string(exponent);
    float guess = std::strtof(text.c_str(), nullptr);
    return std::min(std::bit_cast<std::uint32_t>(guess), float_infinity_bits - 1);
}

struct Nearest {
    std::uint32_t bits;
    bool overflow;
};

Nearest nearest_float(const Decimal& magnitude) {
    std::uint32_t bits = guess_bits(magnitude);
    for (;;) {
        // Steps down while the magnitude is below the midpoint under bits and up while it is above
        // the one over bits. It stops once the magnitude lies between them, ends included.
        if (bits > 0 && compare_decimals(magnitude, midpoint_above(bits - 1)) < 0) {
            --bits;
        } else if (compare_decimals(magnitude, midpoint_above(bits)) > 0) {
            if (++bits == float_infinity_bits) {
                return {0, true};
            }
        } else {
            break;
        }
    }
    // Between the two midpoints: a tie goes to the even pattern.
    if (bits % 2 != 0) {
        // An odd pattern sitting exactly on a midpoint moves to its even neighbour. The largest
        // float's pattern is odd, so a tie above it overflows.
        if (compare_decimals(magnitude, midpoint_above(bits - 1)) == 0) {
            --bits;
        } else if (compare_decimals(magnitude, midpoint_above(bits)) == 0) {
            if (++bits == float_infinity_bits) {
                return {0, true};
            }
        }
    }
    return {bits, false};
}

} // namespace

ReferenceReading reference_read(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && is_space(text[start])) {
        ++start;
    }
    Lexed lexed = lex_number(text, start);
    if (!lexed.found) {
        // When no number follows, taken counts only the skipped whitespace.
        return {ReadStatus::no_number, 0.0f, start};
    }
    if (lexed.magnitude.digits.empty()) {
        // All-zero digits give a signed zero; for example, "-0.0" gives -0.0f.
        return {ReadStatus::number, lexed.negative ? -0.0f : 0.0f, lexed.end};
    }
    Nearest nearest = nearest_float(lexed.magnitude);
    if (nearest.overflow) {
        float infinity = std::numeric_limits<float>::infinity();
        return {ReadStatus::out_of_range, lexed.negative ? -infinity : infinity, lexed.end};
    }
    float magnitude = std::bit_cast<float>(nearest.bits);
    return {ReadStatus::number, lexed.negative ? -magnitude : magnitude, lexed.end};
}

} // namespace tubewrap::reference
