// Writes sine_tables.h: the bits of 2/pi and pi/2 that the argument
// reductions use, and sin and cos of j/128 for the evaluation, all from
// series summed here in plain fixed point.
//
//   sine_tables_generator > src/sine_cosine/sine_tables.h
//   sine_tables_generator --check src/sine_cosine/sine_tables.h
//
// The second form exits non-zero when the file is not what the first would
// write. Every value is computed twice, with different guard bits, and the
// two must agree digit for digit: a truncation error that reached a written
// bit would show there.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 32-bit words of 2/pi after the binary point and of pi/2's fraction: the
// reductions read 2/pi up to bit 971 + 32 * 37 (the largest exponent and
// the exact path's widest window) and pi/2 to 34 fraction words.
constexpr int two_over_pi_word_count = 72;
constexpr int half_pi_fraction_words = 35;
constexpr int sine_entries = 102; // j/128 for j = 0..101, past pi/4 + 2^-20

// An unsigned fixed-point number: words least significant first, the top
// `integer_words` of them before the binary point.
struct Fixed {
    std::vector<std::uint32_t> words;
    int fraction_words = 0;
};

Fixed fixed_zero(int fraction_words) {
    return Fixed{std::vector<std::uint32_t>(static_cast<std::size_t>(fraction_words) + 2, 0),
                 fraction_words};
}

Fixed fixed_integer(std::uint32_t value, int fraction_words) {
    Fixed f = fixed_zero(fraction_words);
    f.words[static_cast<std::size_t>(fraction_words)] = value;
    return f;
}

bool is_zero(const Fixed& a) {
    for (std::uint32_t w : a.words) {
        if (w != 0) {
            return false;
        }
    }
    return true;
}

// a /= d, truncating.
void divide_small(Fixed& a, std::uint32_t d) {
    std::uint64_t rest = 0;
    for (std::size_t i = a.words.size(); i-- > 0;) {
        const std::uint64_t current = rest << 32 | a.words[i];
        a.words[i] = static_cast<std::uint32_t>(current / d);
        rest = current % d;
    }
}

// a *= f; the top word must have room.
void multiply_small(Fixed& a, std::uint32_t f) {
    std::uint64_t carry = 0;
    for (std::uint32_t& w : a.words) {
        const std::uint64_t current = std::uint64_t{w} * f + carry;
        w = static_cast<std::uint32_t>(current);
        carry = current >> 32;
    }
    if (carry != 0) {
        std::fprintf(stderr, "fixed-point overflow\n");
        std::exit(1);
    }
}

void add(Fixed& a, const Fixed& b) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < a.words.size(); ++i) {
        const std::uint64_t sum = std::uint64_t{a.words[i]} + b.words[i] + carry;
        a.words[i] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
}

// a -= b; requires a >= b.
void subtract(Fixed& a, const Fixed& b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.words.size(); ++i) {
        const std::uint64_t difference = std::uint64_t{a.words[i]} - b.words[i] - borrow;
        a.words[i] = static_cast<std::uint32_t>(difference);
        borrow = difference >> 63;
    }
}

int compare(const Fixed& a, const Fixed& b) {
    for (std::size_t i = a.words.size(); i-- > 0;) {
        if (a.words[i] != b.words[i]) {
            return a.words[i] < b.words[i] ? -1 : 1;
        }
    }
    return 0;
}

// a /= 2^bits, truncating.
void shift_right(Fixed& a, int bits) {
    for (int step = 0; step < bits; ++step) {
        std::uint32_t carry = 0;
        for (std::size_t i = a.words.size(); i-- > 0;) {
            const std::uint32_t next = a.words[i] << 31;
            a.words[i] = a.words[i] >> 1 | carry;
            carry = next;
        }
    }
}

// arctan(1/n) = sum over k of (-1)^k / ((2k + 1) n^(2k + 1)).
Fixed arctan_of_inverse(std::uint32_t n, int fraction_words) {
    Fixed power = fixed_integer(1, fraction_words);
    divide_small(power, n);
    Fixed sum = power;
    Fixed negative = fixed_zero(fraction_words);
    for (std::uint32_t k = 1;; ++k) {
        divide_small(power, n * n);
        if (is_zero(power)) {
            break;
        }
        Fixed term = power;
        divide_small(term, 2 * k + 1);
        add(k % 2 == 1 ? negative : sum, term);
    }
    subtract(sum, negative);
    return sum;
}

// Machin: pi = 16 arctan(1/5) - 4 arctan(1/239).
Fixed pi_fixed(int fraction_words) {
    Fixed pi = arctan_of_inverse(5, fraction_words);
    multiply_small(pi, 16);
    Fixed second = arctan_of_inverse(239, fraction_words);
    multiply_small(second, 4);
    subtract(pi, second);
    return pi;
}

// The first `count` words of 2/pi's fraction, by long division of 2 by
// the fixed-point pi, one bit at a time.
std::vector<std::uint32_t> two_over_pi_fraction(int count, int guard_words) {
    const int fraction_words = count + guard_words;
    const Fixed pi = pi_fixed(fraction_words);
    Fixed rest = fixed_integer(2, fraction_words);
    std::vector<std::uint32_t> quotient(static_cast<std::size_t>(count), 0);
    for (int bit = 0; bit < 32 * count; ++bit) {
        add(rest, rest);
        if (compare(rest, pi) >= 0) {
            subtract(rest, pi);
            quotient[static_cast<std::size_t>(bit / 32)] |= 0x80000000u >> (bit % 32);
        }
    }
    return quotient;
}

// pi/2's integer word, then its fraction words, most significant first.
std::vector<std::uint32_t> half_pi_words(int fraction_words, int guard_words) {
    Fixed half_pi = pi_fixed(fraction_words + guard_words);
    divide_small(half_pi, 2);
    std::vector<std::uint32_t> words;
    for (int i = 0; i <= fraction_words; ++i) {
        words.push_back(half_pi.words[static_cast<std::size_t>(fraction_words + guard_words - i)]);
    }
    return words;
}

// A signed fixed-point value, for the residues below.
struct Signed {
    Fixed magnitude;
    bool negative = false;
};

// The nearest double to a non-zero value, ties to even.
double nearest_double(const Signed& value) {
    const Fixed& m = value.magnitude;
    int top = -1;
    for (std::size_t i = m.words.size(); i-- > 0 && top < 0;) {
        for (int b = 31; b >= 0; --b) {
            if ((m.words[i] >> b & 1u) != 0) {
                top = static_cast<int>(i) * 32 + b;
                break;
            }
        }
    }
    if (top < 0) {
        return 0.0;
    }
    auto bit = [&](int index) {
        return index < 0 ? 0u : m.words[static_cast<std::size_t>(index / 32)] >> (index % 32) & 1u;
    };
    std::uint64_t mantissa = 0;
    for (int index = top; index > top - 53; --index) {
        mantissa = mantissa << 1 | bit(index);
    }
    const bool half = bit(top - 53) != 0;
    bool beyond_half = false;
    for (int index = top - 54; index >= 0; --index) {
        beyond_half = beyond_half || bit(index) != 0;
    }
    if (half && (beyond_half || (mantissa & 1u) != 0)) {
        ++mantissa; // 2^53 still converts exactly
    }
    const double result =
        std::ldexp(static_cast<double>(mantissa), top - 52 - 32 * m.fraction_words);
    return value.negative ? -result : result;
}

// The exact fixed-point value of a double that fits.
Fixed fixed_from_double(double d, int fraction_words) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(d), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    Fixed f = fixed_zero(fraction_words);
    const int low_bit = exponent - 53 + 32 * fraction_words;
    for (int b = 0; b < 53; ++b) {
        if ((mantissa >> b & 1u) != 0) {
            const int index = low_bit + b;
            f.words[static_cast<std::size_t>(index / 32)] |= 1u << (index % 32);
        }
    }
    return f;
}

// value - d, exactly.
Signed minus_double(const Signed& value, double d) {
    Fixed subtrahend = fixed_from_double(d, value.magnitude.fraction_words);
    const bool same_sign = (d < 0) == value.negative;
    Signed result = value;
    if (!same_sign) {
        add(result.magnitude, subtrahend);
    } else if (compare(value.magnitude, subtrahend) >= 0) {
        subtract(result.magnitude, subtrahend);
    } else {
        Fixed difference = subtrahend;
        subtract(difference, value.magnitude);
        result = Signed{difference, !value.negative};
    }
    return result;
}

// `count` doubles whose sum is value, each the nearest to what is left.
std::vector<double> double_pieces(Signed value, int count) {
    std::vector<double> pieces;
    for (int i = 0; i < count; ++i) {
        const double piece = nearest_double(value);
        pieces.push_back(piece);
        value = minus_double(value, piece);
    }
    return pieces;
}

struct SineCosine {
    Fixed sine, cosine;
};

// sin and cos of j/128 by their Taylor series: each term is the one before
// times (j/128)^2 / ((n + 1)(n + 2)).
SineCosine sine_cosine_of_step(std::uint32_t j, int fraction_words) {
    Fixed term = fixed_integer(1, fraction_words);
    Fixed positive[2] = {fixed_zero(fraction_words), fixed_zero(fraction_words)};
    Fixed negative[2] = {fixed_zero(fraction_words), fixed_zero(fraction_words)};
    for (std::uint32_t n = 0; !is_zero(term); ++n) {
        // term = (j/128)^n / n!, to cos at even n and to sin at odd n.
        Fixed* side = n % 4 < 2 ? positive : negative;
        add(side[n % 2], term);
        multiply_small(term, j);
        shift_right(term, 7);
        divide_small(term, n + 1);
    }
    subtract(positive[0], negative[0]);
    subtract(positive[1], negative[1]);
    return SineCosine{positive[1], positive[0]};
}

// A hexadecimal floating literal, 0x1.921fb54442d18p+0 style, spelled out
// here so that every platform's printf writes the same file.
std::string hex_double(double d) {
    if (d == 0) {
        return "0x0p+0";
    }
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(d), &exponent); // in [1/2, 1)
    const auto bits = static_cast<std::uint64_t>(std::ldexp(fraction, 53)) & ((1ull << 52) - 1);
    std::string digits;
    for (int shift = 48; shift >= 0; shift -= 4) {
        digits += "0123456789abcdef"[(bits >> shift) & 15u];
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    const int power = exponent - 1;
    return std::string(d < 0 ? "-" : "") + "0x1" + (digits.empty() ? "" : "." + digits) + "p" +
           (power >= 0 ? "+" : "") + std::to_string(power);
}

std::string hex_word(std::uint32_t w) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", w);
    return text;
}

void write_words(std::ostringstream& out, const std::vector<std::uint32_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        out << (i % 6 == 0 ? "    " : " ") << hex_word(words[i]) << ',';
        if (i % 6 == 5 || i + 1 == words.size()) {
            out << '\n';
        }
    }
}

std::string tables_text(int guard_words) {
    constexpr int fraction_words = 12; // 384 bits for the doubles below
    Fixed one = fixed_integer(1, fraction_words + guard_words);
    Fixed pi = pi_fixed(fraction_words + guard_words);
    Fixed half_pi = pi;
    divide_small(half_pi, 2);
    Fixed two_over_pi = fixed_zero(fraction_words + guard_words);
    {
        // 2/pi to the same precision, by the same long division.
        Fixed rest = fixed_integer(2, fraction_words + guard_words);
        for (int bit = 0; bit < 32 * (fraction_words + guard_words); ++bit) {
            add(rest, rest);
            add(two_over_pi, two_over_pi);
            if (compare(rest, pi) >= 0) {
                subtract(rest, pi);
                two_over_pi.words[0] |= 1u;
            }
        }
    }
    Fixed sixth = one;
    divide_small(sixth, 6);

    std::ostringstream out;
    out << "// Generated by sine_tables_generator.cpp from its own series; do not edit.\n"
           "// Rerun it to change anything: a test checks that this file is its output.\n"
           "#pragma once\n\n"
           "#include <cstdint>\n\n"
           "namespace tubewrap::sine_tables {\n\n"
           "// clang-format off\n\n"
           "// 2/pi after the binary point, 32 bits a word, most significant first.\n"
           "inline constexpr int two_over_pi_word_count = "
        << two_over_pi_word_count
        << ";\n"
           "inline constexpr std::uint32_t two_over_pi_words[two_over_pi_word_count] = {\n";
    write_words(out, two_over_pi_fraction(two_over_pi_word_count, guard_words + 1));
    out << "};\n\n"
           "// pi/2: its integer part 1, then 32 fraction bits a word.\n"
           "inline constexpr int half_pi_fraction_words = "
        << half_pi_fraction_words
        << ";\n"
           "inline constexpr std::uint32_t half_pi_words[half_pi_fraction_words + 1] = {\n";
    write_words(out, half_pi_words(half_pi_fraction_words, guard_words + 1));
    out << "};\n\n";

    const std::vector<double> pieces = double_pieces(Signed{half_pi, false}, 3);
    out << "// The double nearest 2/pi.\n"
           "inline constexpr double two_over_pi = "
        << hex_double(nearest_double(Signed{two_over_pi, false}))
        << ";\n\n"
           "// pi/2 as three doubles, each the nearest to what the ones before leave.\n"
           "inline constexpr double half_pi_pieces[3] = {"
        << hex_double(pieces[0]) << ", " << hex_double(pieces[1]) << ", " << hex_double(pieces[2])
        << "};\n\n";
    const std::vector<double> sixths = double_pieces(Signed{sixth, false}, 2);
    out << "// 1/6 as two doubles, the same way.\n"
           "inline constexpr double one_sixth[2] = {"
        << hex_double(sixths[0]) << ", " << hex_double(sixths[1]) << "};\n\n";

    out << "// sin(j/128) and cos(j/128), each as two doubles the same way.\n"
           "struct SineCosineEntry {\n"
           "    double sin_hi, sin_lo, cos_hi, cos_lo;\n"
           "};\n"
           "inline constexpr int sine_cosine_entries = "
        << sine_entries
        << ";\n"
           "inline constexpr SineCosineEntry sine_cosine_at_step[sine_cosine_entries] = {\n";
    for (int j = 0; j < sine_entries; ++j) {
        const SineCosine value =
            sine_cosine_of_step(static_cast<std::uint32_t>(j), fraction_words + guard_words);
        const std::vector<double> s = double_pieces(Signed{value.sine, false}, 2);
        const std::vector<double> c = double_pieces(Signed{value.cosine, false}, 2);
        out << "    {" << hex_double(s[0]) << ", " << hex_double(s[1]) << ", " << hex_double(c[0])
            << ", " << hex_double(c[1]) << "},\n";
    }
    out << "};\n\n"
           "// clang-format on\n\n"
           "} // namespace tubewrap::sine_tables\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    const std::string text = tables_text(2);
    if (text != tables_text(4)) {
        std::fprintf(stderr, "the guard bits changed a written digit: widen them\n");
        return 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--check") {
        std::ifstream file(argv[2], std::ios::binary);
        const std::string current{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
        if (current != text) {
            std::fprintf(stderr, "%s is not what sine_tables_generator writes: rerun it\n",
                         argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: sine_tables_generator [--check FILE]\n");
        return 2;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}
