#include "number/number_format.h"

#include "reference/decimal_expansion.h"
#include "reference/reference_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

namespace tubewrap {
namespace {

using reference::reference_format;

using Formatter = char* (*)(char*, double);

// The text written, after checking that nothing went past its end.
std::string written(Formatter format, double value) {
    char buffer[number_text_max + 8];
    std::memset(buffer, '#', sizeof buffer);
    char* end = format(buffer, value);
    std::size_t length = static_cast<std::size_t>(end - buffer);
    EXPECT_LE(length, number_text_max);
    EXPECT_EQ(buffer[length], '#') << "wrote past the returned end";
    return {buffer, std::min(length, number_text_max)};
}

std::string hex(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// The output form of digits * 10^(exponent - 7), 10^7 <= digits <= 10^8,
// a carry to 10^8 moving into the next exponent.
std::string eight_digit_text(bool negative, std::uint32_t digits, int exponent) {
    if (digits == 100000000) {
        digits = 10000000;
        ++exponent;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%s%u.%07uE%c%03d", negative ? "-" : "", digits / 10000000,
                  digits % 10000000, exponent < 0 ? '-' : '+', std::abs(exponent));
    return text;
}

void expect_matches_reference(double value) {
    std::string expected = reference_format(value);
    EXPECT_EQ(written(format_number, value), expected) << hex(value);
    EXPECT_EQ(written(format_number_exact, value), expected) << hex(value);
}

// Both product paths and the reference against a text known beforehand.
void expect_all_agree(double value, const std::string& expected) {
    EXPECT_EQ(written(format_number, value), expected) << hex(value);
    EXPECT_EQ(written(format_number_exact, value), expected) << hex(value);
    EXPECT_EQ(reference_format(value), expected) << hex(value);
}

struct KnownCase {
    double value;
    const char* text;
};

TEST(NumberFormat, KnownValues) {
    const KnownCase cases[] = {
        {100, "1.0000000E+002"},
        {-0.25, "-2.5000000E-001"},
        {1, "1.0000000E+000"},
        {0.1, "1.0000000E-001"},
        {0.3, "3.0000000E-001"},
        {0.123456789f, "1.2345679E-001"},
        {0.0, "0.0000000E+000"},
        {-0.0, "0.0000000E+000"},
        // Exact ties at the eighth digit go up, not to even.
        {1.00390625, "1.0039063E+000"},
        {2.00390625, "2.0039063E+000"},
        {2097152.25, "2.0971523E+006"},
        {12345678.5, "1.2345679E+007"},
        {-12345678.5, "-1.2345679E+007"},
        {123456785, "1.2345679E+008"},
        // 1.00000014999999997...: the 17-digit rounding makes it
        // 1.0000001500000000, which then rounds up.
        {1.00000015, "1.0000002E+000"},
        // Carries into a new exponent, and their neighbours just below.
        {99999999.5, "1.0000000E+008"},
        {0x1.7d783fdffffffp+26, "9.9999999E+007"}, // 99999999.49999999
        {0x1.3fffffe5280d7p+3, "1.0000000E+001"},  // 9.9999999500000012
        {0x1.3fffffe5280d6p+3, "9.9999999E+000"},  // 9.9999999499999994
        {0x1.a36e2e8e94ffcp-14, "9.9999999E-005"}, // the double nearest 9.99999995e-5
        // The fast path's range ends.
        {1e8, "1.0000000E+008"},
        {0x1.7d783ffffffffp+26, "1.0000000E+008"},
        {1e-20, "1.0000000E-020"},
        {0x1.79ca10c924222p-67, "1.0000000E-020"},
        {1e22, "1.0000000E+022"},
        {1e23, "1.0000000E+023"},
        {1e-200, "1.0000000E-200"},
        // Extremes of both types.
        {5e-324, "4.9406565E-324"},
        {-5e-324, "-4.9406565E-324"},
        {0x0.0000000000003p-1022, "1.4821969E-323"},
        {0x0.fffffffffffffp-1022, "2.2250739E-308"},
        {DBL_MIN, "2.2250739E-308"},
        {DBL_MAX, "1.7976931E+308"},
        {-DBL_MAX, "-1.7976931E+308"},
        {FLT_TRUE_MIN, "1.4012985E-045"},
        {FLT_MIN, "1.1754944E-038"},
        {FLT_MAX, "3.4028235E+038"},
        {-FLT_MAX, "-3.4028235E+038"},
    };
    for (const KnownCase& c : cases) {
        expect_all_agree(c.value, c.text);
    }
}

TEST(NumberFormat, PowersOfTenAndNeighbours) {
    // Within a few units of the last place of 10^k, the digits are
    // 1.0000000 at exponent k, from above and from below.
    for (int k = -307; k <= 308; ++k) {
        std::string text = "1e" + std::to_string(k);
        double power = std::strtod(text.c_str(), nullptr);
        std::string expected = eight_digit_text(false, 10000000, k);
        double below = power;
        double above = power;
        for (int step = 0; step < 3; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, INFINITY);
            expect_all_agree(below, expected);
            expect_all_agree(-above, "-" + expected);
        }
        expect_all_agree(power, expected);
    }
    // Deeper among the subnormals the neighbours are too far apart for
    // that: there only the reference tells.
    for (int k = -323; k < -307; ++k) {
        std::string text = "1e" + std::to_string(k);
        double value = std::strtod(text.c_str(), nullptr);
        for (double v : {std::nextafter(value, 0.0), value, std::nextafter(value, 1.0)}) {
            expect_matches_reference(v);
        }
    }
}

// The exact significant digits of |value|, padded with zeros to `count`.
std::string exact_digits(double value, std::size_t count) {
    auto bits = std::bit_cast<std::uint64_t>(value);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    int biased = static_cast<int>((bits >> 52) & 0x7ff);
    reference::Decimal exact =
        biased == 0
            ? reference::decimal_expansion(fraction, -1074)
            : reference::decimal_expansion(fraction | (std::uint64_t{1} << 52), biased - 1075);
    exact.digits.resize(count, '0');
    return exact.digits;
}

// Doubles whose exact digits from the ninth on lie close to 4999999995,
// where the two roundings decide the eighth digit. Rounding 17 digits half
// up and then 8 half up raises the eighth digit exactly when those digits
// reach 4999999995; the expected text is built from the eight digits the
// search started from.
TEST(NumberFormat, RoundingAtTheEighthDigit) {
    std::mt19937_64 random(8);
    int double_rounding_up = 0; // 499999999 then 5 or more: up, by the 17-digit carry
    int just_below = 0;         // 499999999 then less than 5: down
    int at_half = 0;            // 5000000000 and whatever follows: up
    for (int i = 0; i < 20000; ++i) {
        auto digits = static_cast<std::uint32_t>(10000000 + random() % 90000000);
        if (i % 100 == 0) {
            digits = 99999999; // the carry moves into the next exponent
        }
        int exponent = i % 10 == 0 ? static_cast<int>(random() % 600) - 300
                                   : static_cast<int>(random() % 40) - 25;
        std::string target = std::to_string(digits) + "4999999995e" + std::to_string(exponent - 17);
        double value = std::strtod(target.c_str(), nullptr);
        for (int step = 0; step < 3; ++step) {
            value = std::nextafter(value, 0.0);
        }
        for (int step = 0; step < 6; ++step, value = std::nextafter(value, INFINITY)) {
            std::string exact = exact_digits(value, 18);
            if (exact.compare(0, 8, std::to_string(digits)) != 0) {
                continue;
            }
            std::string ninth_on = exact.substr(8);
            bool up = ninth_on >= "4999999995";
            if (ninth_on.starts_with("499999999")) {
                ++(up ? double_rounding_up : just_below);
            } else if (ninth_on == "5000000000") {
                ++at_half;
            }
            std::string expected = eight_digit_text(false, digits + (up ? 1 : 0), exponent);
            expect_all_agree(value, expected);
            expect_all_agree(-value, "-" + expected);
        }
    }
    // The search must have met each class it is here for.
    EXPECT_GT(double_rounding_up, 50);
    EXPECT_GT(just_below, 50);
    EXPECT_GT(at_half, 50);
}

double random_sign(std::mt19937_64& random, double magnitude) {
    return random() % 2 != 0 ? -magnitude : magnitude;
}

// 10^u for u uniform in [low, high).
double log_uniform(std::mt19937_64& random, double low, double high) {
    return std::pow(10.0, std::uniform_real_distribution<double>(low, high)(random));
}

double float_bits(std::mt19937_64& random) {
    for (;;) {
        auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value)) {
            return value;
        }
    }
}

double mesh_float(std::mt19937_64& random) {
    return static_cast<float>(random_sign(random, log_uniform(random, -4, 4)));
}

// Coordinates as a modelling program writes them: a few decimals.
double short_decimal_float(std::mt19937_64& random) {
    static constexpr float scale[] = {1, 10, 100, 1000, 10000, 100000};
    auto units = static_cast<float>(random() % 10000000);
    return static_cast<float>(random_sign(random, units / scale[random() % 6]));
}

double double_bits(std::mt19937_64& random) {
    for (;;) {
        auto value = std::bit_cast<double>(random());
        if (std::isfinite(value)) {
            return value;
        }
    }
}

double fast_range_double(std::mt19937_64& random) {
    return random_sign(random, log_uniform(random, -20, 8));
}

// Either side of the fast path's limits, 1e-20 and 1e8.
double fast_range_edge(std::mt19937_64& random) {
    return random() % 2 != 0 ? log_uniform(random, -21, -19) : log_uniform(random, 7, 9);
}

// Subnormals and the smallest normals, where the exact path works hardest.
double tiny_double(std::mt19937_64& random) {
    std::uint64_t biased = random() % 64;
    return std::bit_cast<double>((biased << 52) | (random() >> 12));
}

struct RandomFamily {
    const char* name;
    double (*draw)(std::mt19937_64&);
    int count;
};

void PrintTo(const RandomFamily& family, std::ostream* out) {
    *out << family.name;
}

class RandomFormat : public testing::TestWithParam<RandomFamily> {};

TEST_P(RandomFormat, MatchesReference) {
    const RandomFamily& family = GetParam();
    std::mt19937_64 random(20240611);
    int failures = 0;
    for (int i = 0; i < family.count && failures < 5; ++i) {
        double value = family.draw(random);
        std::string expected = reference_format(value);
        std::string fast = written(format_number, value);
        std::string exact = written(format_number_exact, value);
        if (fast != expected || exact != expected) {
            ++failures;
            ADD_FAILURE() << hex(value) << ": format_number " << fast << ", format_number_exact "
                          << exact << ", reference " << expected;
        }
    }
}

const RandomFamily random_families[] = {
    {"float_bits", float_bits, 1500000},
    {"mesh_float", mesh_float, 3000000},
    {"short_decimal_float", short_decimal_float, 2000000},
    {"double_bits", double_bits, 1000000},
    {"fast_range_double", fast_range_double, 5000000},
    {"fast_range_edge", fast_range_edge, 2000000},
    {"tiny_double", tiny_double, 100000},
};

INSTANTIATE_TEST_SUITE_P(Families, RandomFormat, testing::ValuesIn(random_families),
                         [](const testing::TestParamInfo<RandomFamily>& family) {
                             return std::string(family.param.name);
                         });

} // namespace
} // namespace tubewrap
