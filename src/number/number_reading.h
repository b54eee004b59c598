// Reading one decimal number from a ByteReader: whitespace skipped, then the
// longest run forming a number (optional sign, digits with at most one
// point and at least one digit, then an exponent only where e or E, an
// optional sign and a digit follow), rounded to the nearest float, ties to
// even, exactly for digit strings of any length. "inf", "nan" and
// hexadecimal forms are not numbers.
#pragma once

#include "io/byte_reader.h"

#include <cstddef>

namespace tubewrap {

enum class NumberStatus {
    number,       // value holds it
    no_number,    // none starts here (or the input ended); nothing but whitespace was taken
    out_of_range, // the text was taken, but its nearest float is infinite
};

struct NumberReading {
    NumberStatus status;
    float value;
};

NumberReading read_number(ByteReader& in);

// With this many bytes buffered at the number (after whitespace), reading
// a number of fewer bytes does not refill.
inline constexpr std::size_t number_lookahead = 64;

// The common numbers straight from memory: reads the number at p (before
// `end`, no whitespace skipped) where at least number_lookahead bytes from
// p are readable, or the text ends at `end`. Returns one past it, having set
// value; or null, wherever read_number must decide (no number, more than
// 19 digits, a long exponent, a value close to a midpoint between floats).
// Where it returns a pointer, read_number takes the same bytes and value.
const char* read_short_number(const char* p, const char* end, float& value);

// The commonest number of all, "%e" as printf writes it by default
// (-d.dddddde+dd), in a few word operations; 17 bytes from p must be
// readable. Returns null where the text is not of that form, or where the
// value is one for the exact path; otherwise what read_short_number does.
// (printf_e_form.h tells that form from other text.)
const char* read_printf_e_number(const char* p, float& value);

} // namespace tubewrap
