/*
 * Holds library_gaps' number text conversions to exact agreement with <charconv>. The shortest
 * text for float and double is checked over edge values and 100000 random bit patterns each. Fixed
 * and general formatting is checked at several precisions, and parsing on where it stops, its
 * error code and the resulting bits. Each check runs both implementations on the same input and
 * compares strings or raw bits, so a one-digit or one-ulp difference fails.
 */
#include "web/library_gaps.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// libstdc++'s own std::to_chars is the reference here.
template <class Real> std::string reference_shortest(Real value) {
    // The shortest text of any float or double, sign and exponent included, fits well within 64
    // characters, so the call cannot run out of room.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return {text, written.ptr};
}

template <class Real> std::vector<Real> hard_values() {
    // The fixed values include the type's largest value, smallest normal value, smallest denormal,
    // infinity and negative zero, besides a few ordinary decimals.
    std::vector<Real> values = {Real(30),
                                Real(25.5),
                                Real(6.3661976),
                                Real(0.01),
                                Real(1e-7),
                                Real(123456789),
                                Real(1e21),
                                Real(1e22),
                                Real(1e23),
                                std::numeric_limits<Real>::max(),
                                std::numeric_limits<Real>::min(),
                                std::numeric_limits<Real>::denorm_min(),
                                std::numeric_limits<Real>::infinity(),
                                Real(-0.0)};
    // Powers of two and their neighbours, where the gap below is half the
    // gap above.
    for (int e = std::numeric_limits<Real>::min_exponent - std::numeric_limits<Real>::digits;
         e < std::numeric_limits<Real>::max_exponent; ++e) {
        // e runs from min_exponent - digits to max_exponent - 1. For float that is -149 to 127,
        // covering every power of two the type holds, from its smallest denormal to its largest.
        const Real p = std::ldexp(Real(1), e);
        // Toward zero, the smallest denormal steps down to 0, which the list already holds, so a
        // duplicate is harmless.
        values.insert(values.end(), {p, std::nextafter(p, Real(0)),
                                     std::nextafter(p, std::numeric_limits<Real>::infinity())});
    }
    // For i from 1 to 1999, this adds whole numbers, thousandths, and values scaled by 1e15.
    for (int i = 1; i < 2000; ++i) { // whole numbers and short decimals
        values.insert(values.end(), {Real(i), Real(i) / Real(1000), Real(i) * Real(1e15)});
    }
    return values;
}

TEST(LibraryGaps, ShortestDigitsAreTheStandardLibrarys) {
    // The fixed seed makes the random values, and so any failure, repeat from run to run.
    std::mt19937_64 random(11);
    std::vector<float> floats = hard_values<float>();
    std::vector<double> doubles = hard_values<double>();
    for (int i = 0; i < 100000; ++i) {
        // The random 64 bits are truncated to 32 for floats. Any bit pattern can appear, including
        // denormals, infinities and NaNs.
        floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
        doubles.push_back(std::bit_cast<double>(random()));
    }
    for (const float f : floats) {
        // NaN bit patterns are left out of the comparison.
        if (!std::isnan(f)) {
            ASSERT_EQ(library_gaps::shortest_text(f), reference_shortest(f)) << f;
            // Floats are checked with both signs. Random doubles already carry either sign, so
            // they are checked once.
            ASSERT_EQ(library_gaps::shortest_text(-f), reference_shortest(-f)) << -f;
        }
    }
    for (const double d : doubles) {
        if (!std::isnan(d)) {
            ASSERT_EQ(library_gaps::shortest_text(d), reference_shortest(d)) << d;
        }
    }
}

TEST(LibraryGaps, FixedAndGeneralPrecisionAreTheStandardLibrarys) {
    // The list includes ties and near-ties. 0.125 is exactly halfway at two places. The double
    // nearest 1.005 is not exactly 1.005, so rounding must follow its true binary value.
    const double values[] = {0.0, 0.004, 0.005, 0.125, 1.005, 31.4159, 12345.678, 1e-5, 2.5e17};
    for (const double value : values) {
        for (const auto format : {std::chars_format::fixed, std::chars_format::general}) {
            for (const int precision : {0, 1, 2, 3, 6}) {
                // 400 bytes is far more than any of these values needs at these precisions.
                char mine[400];
                char theirs[400];
                const auto a =
                    library_gaps::formatted_to_chars(mine, mine + 400, value, format, precision);
                const auto b = std::to_chars(theirs, theirs + 400, value, format, precision);
                // Only the text is compared. The error code is not checked here.
                EXPECT_EQ(std::string(mine, a.ptr), std::string(theirs, b.ptr)) << value;
            }
        }
    }
}

// Read as std::from_chars reads: where it stops, what it gives, and when it
// refuses.
TEST(LibraryGaps, ReadingIsTheStandardLibrarys) {
    // The texts cover signs, a leading space, missing digits, a partial exponent, a hex prefix,
    // infinity and NaN spellings, overflow, underflow, denormals and trailing text. For example,
    // from_chars refuses "+1" and " 1", and reads "1e" as 1, stopping before the e.
    const std::vector<std::string> texts = {"1",
                                            "-2.5",
                                            "+1",
                                            " 1",
                                            ".5",
                                            "5.",
                                            "1e5",
                                            "1e",
                                            "1e+",
                                            "1E-3x",
                                            "0x10",
                                            "inf",
                                            "-Infinity",
                                            "infinit",
                                            "nan",
                                            "nan(12)",
                                            "nan(",
                                            "1e400",
                                            "1e-400",
                                            "1e-40",
                                            "-",
                                            "",
                                            "3.4028236e38",
                                            "0.1f",
                                            "1.5e+00",
                                            "..1",
                                            "e5",
                                            "00012.500",
                                            "4.9406564584124654e-324"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const char* first = text.data();
        const char* last = first + text.size();
        // Both outputs start at 7. An input that one side refuses but then writes to would
        // therefore leave different bits.
        float mine_float = 7.0f;
        float their_float = 7.0f;
        const auto a = library_gaps::general_from_chars(first, last, mine_float);
        const auto b = std::from_chars(first, last, their_float);
        EXPECT_EQ(a.ptr - first, b.ptr - first);
        EXPECT_EQ(a.ec, b.ec);
        // Bits are compared rather than values, so 0 and -0 count as different and a NaN result
        // can still match itself.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(mine_float),
                  std::bit_cast<std::uint32_t>(their_float));
        double mine_double = 7.0;
        double their_double = 7.0;
        const auto c = library_gaps::general_from_chars(first, last, mine_double);
        const auto d = std::from_chars(first, last, their_double);
        EXPECT_EQ(c.ptr - first, d.ptr - first);
        EXPECT_EQ(c.ec, d.ec);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(mine_double),
                  std::bit_cast<std::uint64_t>(their_double));
    }
}

} // namespace
} // namespace tubewrap
