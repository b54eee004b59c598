#include "number/number_reading.h"

#include "io/byte_words.h"
#include "io/whitespace.h"
#include "number/exact_decimal.h"
#include "number/printf_e_form.h"
#include "platform/compiler.h"

#include <bit>
#include <cstdint>

namespace tubewrap {

namespace {

constexpr double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Saturating the written exponent keeps its arithmetic finite. A value
// this far out is zero or out of range unless as many digits as the limit
// offset it, and no input holds 10^17 digits: so reading stays exact for
// digit strings of any length a file can have.
constexpr std::int64_t exponent_limit = 100000000000000000;

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

void add_digit(DecimalNumber& number, int digit, bool after_point) {
    if (number.leading_count == 0 && digit == 0) { // a leading zero: only its place counts
        number.exponent -= after_point ? 1 : 0;
        return;
    }
    if (number.leading_count < leading_decimal_digits) {
        number.leading = number.leading * 10 + static_cast<std::uint64_t>(digit);
        ++number.leading_count;
    } else if (number.trailing_count < kept_decimal_digits - leading_decimal_digits) {
        number.trailing[number.trailing_count++] = static_cast<std::uint8_t>(digit);
    } else {
        number.inexact |= digit != 0;
        number.exponent += after_point ? 0 : 1;
        return;
    }
    number.exponent -= after_point ? 1 : 0;
}

// The byte k places after the next one, or -1 past the input's end. Reads
// more only when that byte is not buffered yet, so a decision never waits
// for input it does not need (a terminal delivers a line at a time).
int byte_ahead(ByteReader& in, std::size_t k) {
    if (in.end - in.pos <= k && ensure_available(in, k + 1) <= k) {
        return -1;
    }
    return static_cast<unsigned char>(in.buffer[in.pos + k]);
}

// Takes a run of digits into the number.
void take_digits(ByteReader& in, DecimalNumber& number, bool after_point) {
    for (int c = peek_byte(in); is_digit(c); c = peek_byte(in)) {
        add_digit(number, c - '0', after_point);
        ++in.pos;
    }
}

// Where an exponent follows (e or E, an optional sign, a digit), takes it.
void take_exponent(ByteReader& in, DecimalNumber& number) {
    int mark = byte_ahead(in, 0);
    if (mark != 'e' && mark != 'E') {
        return;
    }
    int after = byte_ahead(in, 1);
    bool negative = after == '-';
    std::size_t digits_at = (after == '+' || after == '-') ? 2 : 1;
    if (!is_digit(byte_ahead(in, digits_at))) {
        return;
    }
    in.pos += digits_at;
    std::int64_t exponent = 0;
    for (int c = peek_byte(in); is_digit(c); c = peek_byte(in)) {
        exponent = exponent * 10 + (c - '0');
        if (exponent > exponent_limit) {
            exponent = exponent_limit;
        }
        ++in.pos;
    }
    number.exponent += negative ? -exponent : exponent;
}

constexpr double nearest_negative_powers_of_ten[23] = {
    1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
    1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

// The common case: at most 2^53 in the digits and |exponent| <= 22. A
// product with 10^k (exact) is correctly rounded; one with the double
// nearest 10^-k (no division: it costs more than the rest of the number)
// is within 2 ulps of the exact value. Rounding that double to float is
// then right unless a midpoint between two floats lies within those 2
// ulps; such values, 5 in 2^29, go to the exact path.
TUBEWRAP_ALWAYS_INLINE bool to_float_fast(bool negative, std::uint64_t digits,
                                          std::int64_t exponent, float& value) {
    if (digits == 0) {
        value = negative ? -0.0f : 0.0f;
        return true;
    }
    if (digits > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) {
        return false;
    }
    auto magnitude = static_cast<double>(digits);
    magnitude *=
        exponent < 0 ? nearest_negative_powers_of_ten[-exponent] : exact_powers_of_ten[exponent];
    // Normal float range only, where the low 29 bits are what float drops
    // and a midpoint has them exactly 0x10000000.
    if (!(magnitude >= 0x1p-126 && magnitude < 0x1p127)) {
        return false;
    }
    std::uint64_t dropped = std::bit_cast<std::uint64_t>(magnitude) & 0x1fffffff;
    if (dropped - (0x10000000 - 2) <= 4) {
        return false;
    }
    auto rounded = static_cast<float>(magnitude);
    value = negative ? -rounded : rounded;
    return true;
}

// Bytes wanted ahead of a number for the in-buffer path: more than the
// longest number it takes (sign, 19 digits, point, e, sign, 4 digits), so
// running into the buffer's end there means the input's end.
constexpr std::size_t short_number_window = number_lookahead;

constexpr std::uint64_t powers_of_ten[9] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};

// Takes a run of digits at p into `digits`, eight at a time, stopping at
// `end`; `count` says how many were taken, or more than 19 when the run is
// too long for the short path (the value is then of no use).
TUBEWRAP_ALWAYS_INLINE const char* take_digit_run(const char* p, const char* end,
                                                  std::uint64_t& digits, int& count) {
    for (;;) {
        std::uint64_t word = load_word(p);
        int run = leading_digit_count(word);
        if (run > end - p) {
            run = static_cast<int>(end - p);
        }
        if (run == 0) {
            return p;
        }
        digits = digits * powers_of_ten[run] + leading_digits_value(word, run);
        count += run;
        p += run;
        if (run < 8 || count > 19) {
            return p;
        }
    }
}

// The usual shapes, "%e" and "%f" as printf writes them: at most seven
// digits on either side of the point, at most four in the exponent, read
// with no bounds checks: 32 readable bytes cover the longest such number
// and its last word load. Returns null for every other text.
const char* read_usual_number(const char* p, float& value) {
    const bool negative = *p == '-';
    p += (*p == '-' || *p == '+') ? 1 : 0;
    // Short runs byte by byte, the fraction by a word.
    std::uint64_t digits = 0;
    int whole = 0;
    for (; is_digit(*p); ++p) {
        if (++whole == 8) {
            return nullptr;
        }
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (whole == 0) {
        return nullptr;
    }
    int fraction = 0;
    if (*p == '.') {
        const std::uint64_t word = load_word(p + 1);
        fraction = leading_digit_count(word);
        if (fraction == 8) {
            return nullptr;
        }
        if (fraction != 0) {
            digits = digits * powers_of_ten[fraction] + leading_digits_value(word, fraction);
        }
        p += 1 + fraction;
    }
    int exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const bool exponent_negative = p[1] == '-';
        const char* q = p + ((p[1] == '-' || p[1] == '+') ? 2 : 1);
        const char* first = q;
        for (; is_digit(*q); ++q) {
            if (q - first == 4) {
                return nullptr;
            }
            exponent = exponent * 10 + (*q - '0');
        }
        if (q != first) { // otherwise the e is not the number's
            exponent = exponent_negative ? -exponent : exponent;
            p = q;
        }
    }
    if (!to_float_fast(negative, digits, exponent - fraction, value)) {
        return nullptr;
    }
    return p;
}

constexpr std::ptrdiff_t usual_number_window = 32;

} // namespace

const char* read_printf_e_number(const char* p, float& value) {
    PrintfENumber number;
    if (!printf_e_shape(p, number) ||
        !to_float_fast(number.negative, leading_digits_value(number.seven, 7), number.exponent - 6,
                       value)) {
        return nullptr;
    }
    return number.end;
}

const char* read_short_number(const char* p, const char* end, float& value) {
    if (end - p >= usual_number_window) {
        if (const char* stop = read_printf_e_number(p, value)) {
            return stop;
        }
        if (const char* stop = read_usual_number(p, value)) {
            return stop;
        }
    }
    const bool negative = *p == '-';
    p += (*p == '-' || *p == '+') ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0;
    // Whole parts are short (one digit in "%e" form): byte by byte is
    // cheaper there than a word; a long one goes on by words.
    for (; count < 4 && p < end && is_digit(*p); ++p, ++count) {
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (count == 4) {
        p = take_digit_run(p, end, digits, count);
    }
    int fraction = 0;
    if (p < end && *p == '.') {
        int before_point = count;
        p = take_digit_run(p + 1, end, digits, count);
        fraction = count - before_point;
    }
    if (count == 0 || count > 19) {
        return nullptr;
    }
    std::int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        const bool exponent_negative = q < end && *q == '-';
        q += (q < end && (*q == '-' || *q == '+')) ? 1 : 0;
        const char* exponent_first = q;
        if (end - q >= 3 && is_digit(q[0]) && is_digit(q[1]) && !is_digit(q[2])) {
            // Two digits, as "%e" writes them.
            exponent = (q[0] - '0') * 10 + (q[1] - '0');
            q += 2;
        }
        for (; q < end && is_digit(*q); ++q) {
            if (q - exponent_first == 4) {
                return nullptr;
            }
            exponent = exponent * 10 + (*q - '0');
        }
        if (q != exponent_first) {
            exponent = exponent_negative ? -exponent : exponent;
            p = q;
        }
    }
    if (!to_float_fast(negative, digits, exponent - fraction, value)) {
        return nullptr;
    }
    return p;
}

// Everything the short path leaves: byte by byte across refills, any
// length, exact. Kept out of line so the short path's frame stays small.
namespace {

TUBEWRAP_NOINLINE NumberReading read_number_streaming(ByteReader& in) {
    // Sign, point and digit: up to three bytes decide whether a number starts.
    int first = byte_ahead(in, 0);
    std::size_t sign = (first == '+' || first == '-') ? 1 : 0;
    int lead = byte_ahead(in, sign);
    bool starts = is_digit(lead) || (lead == '.' && is_digit(byte_ahead(in, sign + 1)));
    if (!starts) {
        return {NumberStatus::no_number, 0.0f};
    }
    DecimalNumber number;
    number.negative = first == '-';
    in.pos += sign;
    take_digits(in, number, false);
    if (peek_byte(in) == '.') {
        ++in.pos;
        take_digits(in, number, true);
    }
    take_exponent(in, number);

    float value = 0.0f;
    if (!number.inexact && number.trailing_count == 0 &&
        to_float_fast(number.negative, number.leading, number.exponent, value)) {
        return {NumberStatus::number, value};
    }
    FloatConversion exact = decimal_to_float_exact(number);
    if (exact.overflow) {
        return {NumberStatus::out_of_range, 0.0f};
    }
    return {NumberStatus::number, exact.value};
}

} // namespace

NumberReading read_number(ByteReader& in) {
    if (!skip_whitespace(in)) {
        return {NumberStatus::no_number, 0.0f};
    }
    // Past the buffer's end there may be more of the number, unless the
    // input has ended there. Typed input is not read ahead: that would wait
    // for more typing.
    if (in.end - in.pos < short_number_window && in.read_ahead) {
        ensure_available(in, short_number_window);
    }
    if (in.end - in.pos >= short_number_window || in.at_end) {
        const char* start = in.buffer + in.pos;
        float value = 0.0f;
        if (const char* stop = read_short_number(start, in.buffer + in.end, value)) {
            in.pos += static_cast<std::size_t>(stop - start);
            return {NumberStatus::number, value};
        }
    }
    return read_number_streaming(in);
}

} // namespace tubewrap
