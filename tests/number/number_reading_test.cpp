#include "number/number_reading.h"
#include "number/printf_e_form.h"

#include "reference/decimal_expansion.h"
#include "reference/float_midpoints.h"
#include "reference/product_status.h"
#include "reference/reference_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tubewrap {
namespace {

using reference::Decimal;
using reference::product_status;
using reference::ReadStatus;
using reference::reference_read;

// Larger than any text below but the long-digit ones, so it holds each whole.
constexpr std::size_t large_capacity = std::size_t{1} << 12;

// Small capacities put refills inside numbers, exponents and whitespace.
constexpr std::size_t small_capacities[] = {3, 4, 5, 7, 16};

struct Reading {
    NumberStatus status;
    float value;
    std::size_t taken;
};

// Reads one number, then the rest of the input back: it must be the text
// after what was taken, untouched.
Reading read_text(std::string_view text, std::size_t capacity) {
    ByteReader in = make_memory_reader(text, capacity);
    NumberReading reading = read_number(in);
    std::string rest;
    for (int c = peek_byte(in); c >= 0; c = peek_byte(in)) {
        rest += static_cast<char>(c);
        ++in.pos;
    }
    std::size_t taken = text.size() - std::min(rest.size(), text.size());
    EXPECT_EQ(rest, text.substr(taken)) << "the unread input changed";
    return {reading.status, reading.value, taken};
}

const char* status_name(NumberStatus status) {
    switch (status) {
    case NumberStatus::number:
        return "number";
    case NumberStatus::no_number:
        return "no_number";
    case NumberStatus::out_of_range:
        return "out_of_range";
    }
    return "?";
}

std::string describe(NumberStatus status, float value, std::size_t taken) {
    char text[80];
    std::snprintf(text, sizeof text, "%s %a (bits %08x), taken %zu", status_name(status),
                  static_cast<double>(value), std::bit_cast<std::uint32_t>(value), taken);
    return text;
}

Reading as_reading(const reference::ReferenceReading& reading) {
    return {product_status(reading.status), reading.value, reading.taken};
}

// The value only counts for a number; its bits tell -0 from 0.
bool same_reading(NumberStatus status, float value, std::size_t taken, const Reading& got) {
    return got.status == status && got.taken == taken &&
           (status != NumberStatus::number ||
            std::bit_cast<std::uint32_t>(got.value) == std::bit_cast<std::uint32_t>(value));
}

std::string shown(std::string_view text) {
    std::string cut(text.substr(0, 120));
    return "\"" + cut +
           (text.size() > 120 ? "...\" (" + std::to_string(text.size()) + " chars)" : "\"");
}

// Checks the product, through a large and a small buffer, against an
// expected reading; false (after reporting) on a mismatch. A number once
// more with blanks after it: with 32 bytes buffered past a number the
// reader takes its word-at-a-time shapes, which a bare text never reaches.
// (Blanks after a text that holds no number would be taken too.)
bool check_product(std::string_view text, NumberStatus status, float value, std::size_t taken,
                   std::size_t small_capacity) {
    const std::string padded = std::string(text) + std::string(40, ' ');
    const struct {
        std::string_view text;
        std::size_t capacity;
    } reads[] = {{text, large_capacity}, {text, small_capacity}, {padded, large_capacity}};
    const std::size_t count = status == NumberStatus::number ? 3 : 2;
    for (const auto& read : std::span(reads, count)) {
        Reading got = read_text(read.text, read.capacity);
        if (!same_reading(status, value, taken, got)) {
            ADD_FAILURE() << shown(read.text) << " with capacity " << read.capacity << ": read "
                          << describe(got.status, got.value, got.taken) << ", expected "
                          << describe(status, value, taken);
            return false;
        }
    }
    return true;
}

// The product against the reference.
bool check_against_reference(std::string_view text, std::size_t small_capacity) {
    reference::ReferenceReading expected = reference_read(text);
    return check_product(text, product_status(expected.status), expected.value, expected.taken,
                         small_capacity);
}

struct LexCase {
    const char* text;
    NumberStatus status;
    float value;
    std::size_t taken;
};

constexpr NumberStatus number = NumberStatus::number;
constexpr NumberStatus no_number = NumberStatus::no_number;
constexpr NumberStatus out_of_range = NumberStatus::out_of_range;

TEST(NumberReading, Lexing) {
    const LexCase cases[] = {
        // Shapes of a number.
        {"5", number, 5.0f, 1},
        {"5.", number, 5.0f, 2},
        {".5", number, 0.5f, 2},
        {"+7", number, 7.0f, 2},
        {"-7", number, -7.0f, 2},
        {"007.5", number, 7.5f, 5},
        {"-.25", number, -0.25f, 4},
        {"+5.", number, 5.0f, 3},
        {"12abc", number, 12.0f, 2},
        {"1.5.5", number, 1.5f, 3},
        {"1..5", number, 1.0f, 2},
        {"1,5", number, 1.0f, 1},
        {"1-2", number, 1.0f, 1},
        {"0x1p3", number, 0.0f, 1},
        // Whitespace of every kind is skipped first, and what follows stays.
        {" \t\n\v\f\r-3 4", number, -3.0f, 8},
        {"\n\n1e2\n", number, 100.0f, 5},
        // Exponents, only where a digit follows.
        {"1e5", number, 1e5f, 3},
        {"1E5", number, 1e5f, 3},
        {"1.e5", number, 1e5f, 4},
        {".5e1", number, 5.0f, 4},
        {"1e+5", number, 1e5f, 4},
        {"1e-2", number, 0.01f, 4},
        {"1E-2x", number, 0.01f, 4},
        {"1e0005", number, 1e5f, 6},
        {"1e5.5", number, 1e5f, 3},
        {"1e5e5", number, 1e5f, 3},
        {"1e", number, 1.0f, 1},
        {"1e+", number, 1.0f, 1},
        {"1E-", number, 1.0f, 1},
        {"1e+x", number, 1.0f, 1},
        {"1ee5", number, 1.0f, 1},
        {"1e 5", number, 1.0f, 1},
        {"1e+-5", number, 1.0f, 1},
        {"5.e", number, 5.0f, 2},
        // Nothing starts: only the whitespace is taken.
        {"", no_number, 0.0f, 0},
        {"   ", no_number, 0.0f, 3},
        {"-x", no_number, 0.0f, 0},
        {"+", no_number, 0.0f, 0},
        {"-", no_number, 0.0f, 0},
        {".", no_number, 0.0f, 0},
        {"-.", no_number, 0.0f, 0},
        {"+.e", no_number, 0.0f, 0},
        {".e5", no_number, 0.0f, 0},
        {"e5", no_number, 0.0f, 0},
        {"--1", no_number, 0.0f, 0},
        {"+-1", no_number, 0.0f, 0},
        {"abc", no_number, 0.0f, 0},
        {"  inf", no_number, 0.0f, 2},
        {"-inf", no_number, 0.0f, 0},
        {"nan", no_number, 0.0f, 0},
        {"\t- 1", no_number, 0.0f, 1},
        // Zeros keep their sign.
        {"0", number, 0.0f, 1},
        {"-0", number, -0.0f, 2},
        {"+0", number, 0.0f, 2},
        {"-0.000e5", number, -0.0f, 8},
        {"-.0", number, -0.0f, 3},
        {"0e999999999999999999", number, 0.0f, 20},
        {"-0e-999999999999999999", number, -0.0f, 22},
        // Range: overflow is an error, underflow is not.
        {"1e39", out_of_range, 0.0f, 4},
        {"-1e39", out_of_range, 0.0f, 5},
        {"1e999999999999999999", out_of_range, 0.0f, 20},
        {"1e999999999999999999999999999999", out_of_range, 0.0f, 32},
        // 2^64 + 5 and 2^64 - 5: exponents that wrapped around would read
        // as 1e5 or 1e-5.
        {"1e18446744073709551621", out_of_range, 0.0f, 22},
        {"1e-18446744073709551621", number, 0.0f, 23},
        {"1e-18446744073709551611", number, 0.0f, 23},
        {"3.4028236e38", out_of_range, 0.0f, 12},
        {"3.4028235e38", number, FLT_MAX, 12},
        {"-3.4028235e38", number, -FLT_MAX, 13},
        {"1e-50", number, 0.0f, 5},
        {"-1e-50", number, -0.0f, 6},
        {"1e-999999999999999999", number, 0.0f, 21},
        {"7e-46", number, 0.0f, 5},
        {"7.1e-46", number, 0x1p-149f, 7},
        {"1.4e-45", number, 0x1p-149f, 7},
        {"1.1754944e-38", number, FLT_MIN, 13},
        // Plain values, including ones that are not exact.
        {"0.1", number, 0.1f, 3},
        {"-123.456", number, -123.456f, 8},
        {"16777217", number, 16777216.0f, 8}, // a tie, to the even neighbour
        {"16777219", number, 16777220.0f, 8},
        {"1.00000006", number, 0x1.000002p0f, 10},
    };
    for (const LexCase& c : cases) {
        SCOPED_TRACE(shown(c.text));
        Reading ref = as_reading(reference_read(c.text));
        EXPECT_TRUE(same_reading(c.status, c.value, c.taken, ref))
            << "reference read " << describe(ref.status, ref.value, ref.taken);
        for (std::size_t capacity : {std::size_t{3}, std::size_t{4}, std::size_t{16}}) {
            check_product(c.text, c.status, c.value, c.taken, capacity);
        }
    }
}

std::string random_digits(std::mt19937_64& random, std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) {
        digits += static_cast<char>('0' + random() % 10);
    }
    return digits;
}

std::string random_sign(std::mt19937_64& random) {
    switch (random() % 4) {
    case 0:
        return "-";
    case 1:
        return "+";
    default:
        return "";
    }
}

// Digits, a point anywhere or nowhere, an exponent or none, leading and
// trailing zeros; the exponent mostly keeps the value near the float range.
std::string random_number_text(std::mt19937_64& random) {
    std::string digits =
        random_digits(random, random() % 4 == 0 ? 1 + random() % 200 : 1 + random() % 20);
    if (random() % 5 == 0) {
        digits.insert(0, random() % 30, '0');
    }
    if (random() % 8 == 0) {
        digits.append(random() % 30, '0');
    }
    std::size_t integer_digits = digits.size();
    std::string text = random_sign(random);
    if (random() % 4 != 0) {
        integer_digits = random() % (digits.size() + 1);
        text += digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
    } else {
        text += digits;
    }
    if (random() % 3 != 0) {
        text += random() % 2 != 0 ? "e" : "E";
        long long exponent =
            -50 + static_cast<long long>(random() % 92) - static_cast<long long>(integer_digits);
        if (random() % 20 == 0) {
            exponent = static_cast<long long>(random() % 1000000000000000000);
            exponent = random() % 2 != 0 ? -exponent : exponent;
        }
        if (exponent < 0) {
            text += "-";
        } else if (random() % 2 != 0) {
            text += "+";
        }
        text += std::string(random() % 4 == 0 ? random() % 5 : 0, '0') +
                std::to_string(std::llabs(exponent));
    }
    return text;
}

// What may follow a number: nothing, whitespace, or the start of
// something that is not part of it.
std::string random_suffix(std::mt19937_64& random) {
    static const char* const suffixes[] = {"",   "",   " ", "\n", "x",   "e",  "E",
                                           "e+", "E-", ".", ".5", "e+x", "-1", "e-."};
    return suffixes[random() % std::size(suffixes)];
}

TEST(NumberReading, RandomShapesMatchReference) {
    std::mt19937_64 random(1);
    int failures = 0;
    for (int i = 0; i < 600000 && failures < 5; ++i) {
        std::string text = random_number_text(random) + random_suffix(random);
        failures +=
            check_against_reference(
                text, small_capacities[static_cast<std::size_t>(i) % std::size(small_capacities)])
                ? 0
                : 1;
    }
}

// Numbers as mesh exporters write them: coordinates and normal components
// in "%e", "%f" and "%g" forms at the usual precisions. The bulk of the
// random checks, since this is what the tool reads all day.
TEST(NumberReading, ExporterNumbersMatchReference) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    std::uniform_real_distribution<double> normal(-1.0, 1.0);
    const char* const forms[] = {"%e", "%f", "%.9g", "%.17g", "%.3f", "%E", "%.8e", "%g"};
    int failures = 0;
    char text[64];
    for (int i = 0; i < 9000000 && failures < 5; ++i) {
        double value = i % 3 == 0 ? normal(random) : coordinate(random);
        if (i % 4 == 0) {
            value = static_cast<float>(value); // exact float values, as a float exporter has them
        }
        std::snprintf(text, sizeof text, forms[random() % std::size(forms)], value);
        failures +=
            check_against_reference(
                text, small_capacities[static_cast<std::size_t>(i) % std::size(small_capacities)])
                ? 0
                : 1;
    }
}

// Text as a program printing numbers writes it.
TEST(NumberReading, PrintedNumbersMatchReference) {
    std::mt19937_64 random(2);
    int failures = 0;
    char text[512];
    for (int i = 0; i < 500000 && failures < 5; ++i) {
        double value = 0;
        if (random() % 2 != 0) {
            value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            if (!std::isfinite(value)) {
                continue;
            }
        } else {
            value = std::pow(10.0, std::uniform_real_distribution<double>(-48, 41)(random));
            value = random() % 2 != 0 ? -value : value;
        }
        int precision = static_cast<int>(random() % 41);
        switch (random() % 3) {
        case 0:
            std::snprintf(text, sizeof text, "%.*e", precision, value);
            break;
        case 1:
            std::snprintf(text, sizeof text, "%.*g", precision, value);
            break;
        default:
            std::snprintf(text, sizeof text, "%.*f", 10 + precision, value);
            break;
        }
        failures +=
            check_against_reference(
                text, small_capacities[static_cast<std::size_t>(i) % std::size(small_capacities)])
                ? 0
                : 1;
    }
}

// The "%e" form told without its value: wherever the check takes a text,
// the reference reads the same bytes as a finite number; and it takes
// every "%e" text below 10^38. Printed numbers of every size, with and
// without a sign, then each with one byte changed.
TEST(NumberReading, FinitePrintfENumbersAreTheReferenceReadings) {
    const struct {
        const char* text;
        std::size_t taken; // 0: not taken
    } cases[] = {
        {"1.000000e+00", 12},  {"-9.999999e+37", 13}, {"+9.999999E+37", 13},  {"1.000000e-99", 12},
        {"-0.000000e+00", 13}, {"1.000000e+38", 0},   {"3.402823e+38", 0},    {"1.000000e+99", 0},
        {"1.000000e+100", 0},  {"1.000000e-100", 0},  {"1.00000e+00", 0},     {"1.0000000e+00", 0},
        {"1,000000e+00", 0},   {"1.000000x+00", 0},   {"1.000000e00", 0},     {"1.000000e+0", 0},
        {"--1.000000e+00", 0}, {".1000000e+00", 0},   {"1.000000e+00.5", 12}, {"1.000000e+001", 0},
    };
    for (const auto& c : cases) {
        const std::string padded = std::string(c.text) + std::string(20, ' ');
        const char* end = finite_printf_e_number_end(padded.c_str());
        EXPECT_EQ(end == nullptr ? 0 : static_cast<std::size_t>(end - padded.c_str()), c.taken)
            << c.text;
    }
    std::mt19937_64 random(5);
    int taken = 0;
    char text[64];
    for (int i = 0; i < 300000; ++i) {
        const double magnitude =
            std::pow(10.0, std::uniform_real_distribution<double>(-110, 110)(random));
        const char* const forms[] = {"%e", "%E", "%+e", "%e"};
        std::snprintf(text, sizeof text, forms[random() % 4],
                      random() % 2 ? -magnitude : magnitude);
        std::string written = text;
        if (i % 2 == 1) { // a byte changed, to a digit, a mark, a space or anything
            const char bytes[] = "0123456789+-.eE x\x01";
            written[random() % written.size()] = bytes[random() % (sizeof bytes - 1)];
        }
        const std::string padded = written + std::string(20, ' ');
        const char* end = finite_printf_e_number_end(padded.c_str());
        const reference::ReferenceReading expected = reference_read(written);
        if (end != nullptr) {
            ++taken;
            ASSERT_EQ(product_status(expected.status), NumberStatus::number) << written;
            ASSERT_EQ(static_cast<std::size_t>(end - padded.c_str()), expected.taken) << written;
        }
        if (i % 2 == 0) { // as printed: taken where its exponent has two digits, below +38
            const std::size_t mark = written.find_first_of("eE");
            const std::string exponent = written.substr(mark + 1);
            const bool below = exponent.size() == 3 && (exponent[0] == '-' || exponent < "+38");
            ASSERT_EQ(end != nullptr, below) << written;
        }
    }
    EXPECT_GT(taken, 100000);
}

// value = 0.digits * 10^exponent, written in one of several equivalent
// forms.
std::string write_decimal(const Decimal& value, int form) {
    const std::string& digits = value.digits;
    auto length = static_cast<long long>(digits.size());
    long long exponent = value.exponent;
    switch (form) {
    case 0:
        return reference::decimal_text(value);
    case 1:
        return "0." + digits + "E" + (exponent >= 0 ? "+" : "") + std::to_string(exponent);
    case 2:
        return "000" + digits + "e" + std::to_string(exponent - length);
    default:
        break;
    }
    if (exponent < -60 || exponent > 60) {
        return reference::decimal_text(value);
    }
    std::string text;
    if (exponent <= 0) {
        text.assign(".").append(static_cast<std::size_t>(-exponent), '0').append(digits);
    } else if (exponent >= length) {
        text.assign(digits).append(static_cast<std::size_t>(exponent - length), '0').append(".");
    } else {
        auto point = static_cast<std::size_t>(exponent);
        text.assign(digits, 0, point).append(".").append(digits, point);
    }
    return text;
}

// The digits extended with zeros to the first place after the point at
// least, so that one unit in the last digit is below half a float's unit:
// a midpoint with a fraction ends in its own last place, far below that.
Decimal with_fraction_place(Decimal value) {
    if (static_cast<std::int64_t>(value.digits.size()) <= value.exponent) {
        value.digits.resize(static_cast<std::size_t>(value.exponent) + 1, '0');
    }
    return value;
}

// One unit more in the last digit.
Decimal last_digit_up(Decimal value) {
    std::size_t i = value.digits.size();
    while (i > 0 && value.digits[i - 1] == '9') {
        value.digits[--i] = '0';
    }
    if (i == 0) { // 99...9 became 100...0
        return {"1", value.exponent + 1};
    }
    ++value.digits[i - 1];
    return value;
}

// One unit less in the last digit, for a value that is not zero.
Decimal last_digit_down(Decimal value) {
    std::size_t i = value.digits.size();
    while (value.digits[i - 1] == '0') {
        value.digits[--i] = '9';
    }
    --value.digits[i - 1];
    if (value.digits[0] == '0') {
        value.digits.erase(0, 1);
        --value.exponent;
    }
    return value;
}

std::uint32_t random_float_bits(std::mt19937_64& random) {
    switch (random() % 4) {
    case 0: // near zero
        return static_cast<std::uint32_t>(random() % 0x1000000);
    case 1: // near the top
        return 0x7f7fffff - static_cast<std::uint32_t>(random() % 0x1000000);
    case 2: { // the sizes of mesh coordinates
        double value = std::pow(10.0, std::uniform_real_distribution<double>(-4, 4)(random));
        return std::bit_cast<std::uint32_t>(static_cast<float>(value));
    }
    default:
        return static_cast<std::uint32_t>(random() % reference::float_infinity_bits);
    }
}

// Decimal texts at, just below and just above the midpoint between two
// neighbouring floats. The expected float follows from how each text was
// made, and the reference must agree as well.
TEST(NumberReading, MidpointsBetweenFloats) {
    // Patterns of the float below each midpoint.
    const std::uint32_t boundaries[] = {
        0,          // 2^-150: half the smallest subnormal, a tie that goes to zero
        1,          // 3 * 2^-150: a tie that goes up to 2 * 2^-149
        2,          // among the smallest subnormals
        0x7ffffe,   // among the largest subnormals
        0x7fffff,   // between the largest subnormal and the smallest normal
        0x800000,   // the smallest normal
        0x800001,   // just above it
        0x3f7fffff, // just below 1
        0x3f800000, // 1
        0x4b7fffff, // 16777215.5, where the unit becomes 2
        0x4b800000, // 2^24
        0x7f7ffffe, // just below the largest float
        0x7f7fffff, // 2^128 - 2^103: from here on rounding overflows
    };
    std::mt19937_64 random(3);
    std::vector<std::uint32_t> patterns(std::begin(boundaries), std::end(boundaries));
    for (int i = 0; i < 60000; ++i) {
        patterns.push_back(random_float_bits(random));
    }
    int failures = 0;
    for (std::uint32_t below : patterns) {
        if (failures >= 5) {
            break;
        }
        std::uint32_t above = below + 1;
        std::uint32_t even = below % 2 == 0 ? below : above;
        Decimal midpoint = reference::midpoint_above(below);
        Decimal padded = with_fraction_place(midpoint);
        std::size_t far = 1 + random() % 100;
        struct Variant {
            Decimal text;
            std::uint32_t expected;
        };
        std::vector<Variant> variants = {
            {midpoint, even},
            {{midpoint.digits + std::string(far, '0'), midpoint.exponent}, even},
            {last_digit_down(padded), below},
            {last_digit_up(padded), above},
            {{midpoint.digits + std::string(far, '0') + "1", midpoint.exponent}, above},
            {{last_digit_down(midpoint).digits + std::string(far, '9'), midpoint.exponent}, below},
        };
        // Cut to 15 or 16 digits, the text is short enough for a plain
        // double operation, whose rounding may land right on the midpoint.
        for (std::size_t kept : {std::size_t{15}, std::size_t{16}}) {
            if (midpoint.digits.size() > kept) {
                Decimal cut{midpoint.digits.substr(0, kept), midpoint.exponent};
                variants.push_back({cut, below});
                variants.push_back({last_digit_up(cut), above});
            }
        }
        for (const Variant& variant : variants) {
            bool negative = random() % 2 != 0;
            std::string text = negative ? "-" : "";
            text += write_decimal(variant.text, static_cast<int>(random() % 5));
            NumberStatus status = NumberStatus::number;
            float value = 0;
            if (variant.expected == reference::float_infinity_bits) {
                status = NumberStatus::out_of_range;
            } else {
                value = std::bit_cast<float>(variant.expected);
                value = negative ? -value : value;
            }
            Reading ref = as_reading(reference_read(text));
            EXPECT_TRUE(same_reading(status, value, text.size(), ref))
                << shown(text) << ": reference read " << describe(ref.status, ref.value, ref.taken);
            if (!check_product(text, status, value, text.size(),
                               small_capacities[random() % std::size(small_capacities)])) {
                ++failures;
            }
        }
    }
}

// Many numbers in one input through tiny buffers, so that refills land
// inside signs, digits, points and exponents.
TEST(NumberReading, StreamThroughSmallBuffers) {
    std::mt19937_64 random(4);
    static const char* const gaps[] = {" ", "\n", "\r\n", "\t", "  \v", "\f "};
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += gaps[random() % std::size(gaps)];
        if (i % 4 == 0) {
            Decimal midpoint = reference::midpoint_above(random_float_bits(random));
            text += write_decimal(midpoint, static_cast<int>(random() % 5));
        } else {
            text += random_number_text(random);
        }
    }
    text += "\n";
    for (std::size_t capacity : small_capacities) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        ByteReader in = make_memory_reader(text, capacity);
        std::size_t offset = 0;
        int failures = 0;
        for (;;) {
            reference::ReferenceReading expected =
                reference_read(std::string_view(text).substr(offset));
            NumberReading got = read_number(in);
            // Where the reader stands in the text: what it pulled from
            // memory, less what is still unread in its buffer.
            std::size_t position = text.size() - in.memory_left - (in.end - in.pos);
            Reading reading{got.status, got.value, position - offset};
            if (!same_reading(product_status(expected.status), expected.value, expected.taken,
                              reading)) {
                ADD_FAILURE() << shown(std::string_view(text).substr(offset)) << ": read "
                              << describe(got.status, got.value, position - offset) << ", expected "
                              << describe(product_status(expected.status), expected.value,
                                          expected.taken);
                if (++failures >= 5) {
                    break;
                }
            }
            offset += expected.taken;
            if (expected.status == ReadStatus::no_number) {
                break;
            }
        }
        EXPECT_EQ(offset, text.size());
        EXPECT_EQ(peek_byte(in), -1);
    }
}

TEST(NumberReading, HundredThousandDigits) {
    constexpr std::size_t length = 100000;
    // 1 + 2^-24, halfway between 1 and the next float.
    Decimal midpoint = reference::midpoint_above(0x3f800000);
    std::string tie = midpoint.digits.substr(0, 1) + "." + midpoint.digits.substr(1);
    tie.resize(length, '0');
    std::string past_tie = tie;
    past_tie.back() = '1';
    std::string nines = "0." + std::string(length, '9');
    std::string tiny_then_scaled =
        "0." + std::string(length - 1, '0') + "1e" + std::to_string(length);
    std::string huge = "1" + std::string(length - 1, '0');
    std::string underflow = "0." + std::string(length, '0') + "1e" + std::to_string(length - 50);
    struct LongCase {
        std::string text;
        NumberStatus status;
        float value;
    };
    const LongCase cases[] = {
        {tie, number, 1.0f},               // exactly halfway, zeros to the end: to even
        {past_tie, number, 0x1.000002p0f}, // a 1 in the last digit decides it
        {"-" + nines, number, -1.0f},      // 0.999...: just under 1
        {tiny_then_scaled, number, 1.0f},  // 10^-100000 * 10^100000
        {huge, out_of_range, 0.0f},        // 10^99999
        {underflow, number, 0.0f},         // 10^-51
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(shown(c.text));
        Reading ref = as_reading(reference_read(c.text));
        EXPECT_TRUE(same_reading(c.status, c.value, c.text.size(), ref))
            << "reference read " << describe(ref.status, ref.value, ref.taken);
        check_product(c.text + " 2", c.status, c.value, c.text.size(), 16);
    }
}

#ifndef _WIN32 // the writer is a forked child
// Reads one number from what a child process writes into a pipe: a head,
// `zeros` zero digits, then a tail. The text never sits in memory whole.
NumberReading read_streamed(const std::string& head, std::size_t zeros, const std::string& tail) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return {NumberStatus::no_number, 0.0f};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        const std::string block(1 << 20, '0');
        bool written =
            ::write(pipe_ends[1], head.data(), head.size()) == static_cast<ssize_t>(head.size());
        for (std::size_t left = zeros; written && left > 0;) {
            const std::size_t n = std::min(left, block.size());
            written = ::write(pipe_ends[1], block.data(), n) == static_cast<ssize_t>(n);
            left -= n;
        }
        written = written && ::write(pipe_ends[1], tail.data(), tail.size()) ==
                                 static_cast<ssize_t>(tail.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::vector<char> storage(default_read_capacity + read_padding);
    ByteReader in = make_fd_reader(pipe_ends[0], storage.data(), default_read_capacity);
    const NumberReading reading = read_number(in);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    return reading;
}

TEST(NumberReading, ExponentsOffsetByBillionsOfDigitsStayExact) {
    // 2^30 zeros shift the value by as many places, and the written
    // exponent (past 10^9) shifts it back: both are exactly 1.
    constexpr std::size_t zeros = std::size_t{1} << 30;
    const struct {
        const char* head;
        const char* tail;
    } cases[] = {
        {"0.", "1e1073741825 "}, // 10^-(2^30 + 1) * 10^(2^30 + 1)
        {"1", "e-1073741824 "},  // 10^(2^30) * 10^-(2^30)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const NumberReading reading = read_streamed(c.head, zeros, c.tail);
        EXPECT_EQ(reading.status, NumberStatus::number);
        EXPECT_EQ(reading.value, 1.0f);
    }
}
#endif

} // namespace
} // namespace tubewrap
