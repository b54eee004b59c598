#include "reference/sine_cosine_reference.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tubewrap::reference {

namespace {

// Unsigned big integers, least significant limb first, with no zero top
// limb (zero is empty).
using Limbs = std::vector<std::uint32_t>;

void trim(Limbs& a) {
    while (!a.empty() && a.back() == 0) {
        a.pop_back();
    }
}

Limbs limbs_of(std::uint64_t v) {
    Limbs a{static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
    trim(a);
    return a;
}

int bit_length(const Limbs& a) {
    return a.empty() ? 0 : 32 * static_cast<int>(a.size() - 1) + (32 - std::countl_zero(a.back()));
}

int compare(const Limbs& a, const Limbs& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

void add_to(Limbs& a, const Limbs& b) {
    if (a.size() < b.size()) {
        a.resize(b.size(), 0);
    }
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t sum = std::uint64_t{a[i]} + (i < b.size() ? b[i] : 0) + carry;
        a[i] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
        if (carry == 0 && i >= b.size()) {
            break;
        }
    }
    if (carry != 0) {
        a.push_back(static_cast<std::uint32_t>(carry));
    }
}

// a -= b, for a >= b.
void subtract_from(Limbs& a, const Limbs& b) {
    assert(compare(a, b) >= 0);
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t difference = std::uint64_t{a[i]} - (i < b.size() ? b[i] : 0) - borrow;
        a[i] = static_cast<std::uint32_t>(difference);
        borrow = difference >> 63;
        if (borrow == 0 && i >= b.size()) {
            break;
        }
    }
    trim(a);
}

void multiply(const Limbs& a, const Limbs& b, Limbs& product) {
    product.assign(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::uint64_t step = std::uint64_t{a[i]} * b[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint32_t>(step);
            carry = step >> 32;
        }
        product[i + b.size()] = static_cast<std::uint32_t>(carry);
    }
    trim(product);
}

void multiply_small(Limbs& a, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : a) {
        const std::uint64_t step = std::uint64_t{limb} * factor + carry;
        limb = static_cast<std::uint32_t>(step);
        carry = step >> 32;
    }
    if (carry != 0) {
        a.push_back(static_cast<std::uint32_t>(carry));
    }
    trim(a);
}

// a /= d, truncating.
void divide_small(Limbs& a, std::uint32_t d) {
    std::uint64_t rest = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const std::uint64_t current = rest << 32 | a[i];
        a[i] = static_cast<std::uint32_t>(current / d);
        rest = current % d;
    }
    trim(a);
}

void shift_left(Limbs& a, int bits) {
    if (a.empty() || bits == 0) {
        return;
    }
    const auto whole = static_cast<std::size_t>(bits / 32);
    const int part = bits % 32;
    a.insert(a.begin(), whole, 0);
    if (part != 0) {
        std::uint32_t carry = 0;
        for (std::size_t i = whole; i < a.size(); ++i) {
            const std::uint32_t next = a[i] >> (32 - part);
            a[i] = a[i] << part | carry;
            carry = next;
        }
        if (carry != 0) {
            a.push_back(carry);
        }
    }
}

// a /= 2^bits, truncating.
void shift_right(Limbs& a, int bits) {
    const auto whole = static_cast<std::size_t>(bits / 32);
    if (whole >= a.size()) {
        a.clear();
        return;
    }
    a.erase(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(whole));
    const int part = bits % 32;
    if (part != 0) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::uint32_t high = i + 1 < a.size() ? a[i + 1] << (32 - part) : 0;
            a[i] = a[i] >> part | high;
        }
    }
    trim(a);
}

bool bit_at(const Limbs& a, int index) {
    const auto limb = static_cast<std::size_t>(index / 32);
    return limb < a.size() && (a[limb] >> (index % 32) & 1u) != 0;
}

// quotient = floor(numerator / divisor), rest = the remainder; schoolbook
// binary long division over the quotient's bits only.
void divide(const Limbs& numerator, const Limbs& divisor, Limbs& quotient, Limbs& rest) {
    assert(!divisor.empty());
    quotient.clear();
    rest = numerator;
    const int shift = bit_length(numerator) - bit_length(divisor);
    if (shift < 0) {
        return;
    }
    Limbs shifted = divisor;
    shift_left(shifted, shift);
    quotient.assign(static_cast<std::size_t>(shift / 32) + 1, 0);
    for (int b = shift; b >= 0; --b) {
        if (compare(rest, shifted) >= 0) {
            subtract_from(rest, shifted);
            quotient[static_cast<std::size_t>(b / 32)] |= 1u << (b % 32);
        }
        shift_right(shifted, 1);
    }
    trim(quotient);
}

struct Signed {
    Limbs magnitude;
    bool negative = false;
};

// a += b, signs and all.
void add_signed(Signed& a, const Signed& b) {
    if (a.negative == b.negative) {
        add_to(a.magnitude, b.magnitude);
    } else if (compare(a.magnitude, b.magnitude) >= 0) {
        subtract_from(a.magnitude, b.magnitude);
    } else {
        Limbs difference = b.magnitude;
        subtract_from(difference, a.magnitude);
        a = Signed{difference, b.negative};
    }
    if (a.magnitude.empty()) {
        a.negative = false;
    }
}

Signed negated(Signed a) {
    a.negative = !a.negative && !a.magnitude.empty();
    return a;
}

// A double's exact value as m 2^e, m < 2^53.
struct Dyadic {
    std::uint64_t mantissa;
    int exponent;
    bool negative;
};

Dyadic dyadic_of(double d) {
    assert(std::isfinite(d));
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(d), &exponent);
    // The fraction's 53 bits as an integer; for a subnormal some are zero.
    return Dyadic{static_cast<std::uint64_t>(std::ldexp(fraction, 53)), exponent - 53, d < 0};
}

// The lowest power of two in d's bits (d != 0).
int lowest_bit_exponent(double d) {
    const Dyadic x = dyadic_of(d);
    return x.exponent + std::countr_zero(x.mantissa);
}

// d 2^scale as an integer, truncated towards zero (exact when d has no bit
// below 2^-scale).
Signed scaled_double(double d, int scale) {
    if (d == 0) {
        return Signed{};
    }
    const Dyadic x = dyadic_of(d);
    Limbs magnitude = limbs_of(x.mantissa);
    const int shift = x.exponent + scale;
    if (shift >= 0) {
        shift_left(magnitude, shift);
    } else {
        shift_right(magnitude, -shift);
    }
    return Signed{magnitude, x.negative && !magnitude.empty()};
}

// The nearest double to value 2^-scale, ties to even, subnormals included.
double nearest_double(const Signed& value, int scale) {
    if (value.magnitude.empty()) {
        return 0.0;
    }
    const int length = bit_length(value.magnitude);
    // The value is in [2^top, 2^(top + 1)); its last kept bit is worth 2^q.
    const int top = length - 1 - scale;
    const int q = std::max(top - 52, -1074);
    if (q > 1023) {
        return value.negative ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity();
    }
    const int drop = q + scale; // bits below 2^q
    Limbs kept = value.magnitude;
    bool half = false;
    bool beyond = false;
    if (drop > 0) {
        half = bit_at(value.magnitude, drop - 1);
        for (int b = 0; b < drop - 1 && !beyond; ++b) {
            beyond = bit_at(value.magnitude, b);
        }
        shift_right(kept, drop);
    } else {
        shift_left(kept, -drop);
    }
    std::uint64_t mantissa = 0;
    for (std::size_t i = kept.size(); i-- > 0;) {
        mantissa = mantissa << 32 | kept[i];
    }
    if (half && (beyond || (mantissa & 1u) != 0)) {
        ++mantissa;
    }
    const double result = std::ldexp(static_cast<double>(mantissa), q);
    return value.negative ? -result : result;
}

// arctan(1/n) 2^bits by its series, within 2.01 units a term plus one.
Limbs arctan_of_inverse(std::uint32_t n, int bits) {
    Limbs power{1};
    shift_left(power, bits);
    divide_small(power, n);
    Limbs plus = power;
    Limbs minus;
    for (std::uint32_t k = 1; !power.empty(); ++k) {
        divide_small(power, n * n);
        Limbs term = power;
        divide_small(term, 2 * k + 1);
        add_to(k % 2 == 1 ? minus : plus, term);
    }
    subtract_from(plus, minus);
    return plus;
}

constexpr int pi_bits_kept = 20000;

// pi 2^bits within one unit, for bits <= pi_bits_kept: from Gauss's
// pi = 48 arctan(1/18) + 32 arctan(1/57) - 20 arctan(1/239), summed with 64
// guard bits (its error, below 2^19 units of those, stays below one unit).
Limbs pi_scaled(int bits) {
    static const Limbs pi = [] {
        const int guarded = pi_bits_kept + 64;
        Limbs sum = arctan_of_inverse(18, guarded);
        multiply_small(sum, 48);
        Limbs second = arctan_of_inverse(57, guarded);
        multiply_small(second, 32);
        add_to(sum, second);
        Limbs third = arctan_of_inverse(239, guarded);
        multiply_small(third, 20);
        subtract_from(sum, third);
        shift_right(sum, 64);
        return sum;
    }();
    if (bits > pi_bits_kept) {
        std::fprintf(stderr, "reference: more than %d bits of pi needed\n", pi_bits_kept);
        std::abort();
    }
    const int drop = pi_bits_kept - bits;
    Limbs result(pi.begin() + drop / 32, pi.end());
    shift_right(result, drop % 32);
    return result;
}

// x = r + k pi/2 with r 2^-bits within 2 units, |r| <= pi/4 and a bit.
struct Reduction {
    Signed r;
    Limbs k;
};

// For x = value 2^-scale >= 0 exactly.
Reduction reduce(const Limbs& value, int scale, int bits) {
    const int size_bits = std::max(0, bit_length(value) - scale);
    // pi/2 to g bits is within one unit, so k pi/2 is within 2^(size + 1)
    // units of 2^-g: 2^-(bits + 63), at g = bits + 64 + size.
    const int g = std::max(bits + 64 + size_bits, scale);
    Limbs x = value;
    shift_left(x, g - scale);
    const Limbs half_pi = pi_scaled(g - 1);
    Limbs quarter_pi = half_pi;
    shift_right(quarter_pi, 1);

    Reduction result;
    if (compare(x, quarter_pi) <= 0) {
        result.r = Signed{x, false}; // k = 0: exact
    } else {
        // k = floor((x + pi/4) / (pi/2)), r = x - k pi/2.
        Limbs shifted = x;
        add_to(shifted, quarter_pi);
        Limbs rest;
        divide(shifted, half_pi, result.k, rest);
        Limbs product;
        multiply(result.k, half_pi, product);
        result.r = Signed{x, false};
        add_signed(result.r, Signed{product, true});
    }
    shift_right(result.r.magnitude, g - bits); // one unit more
    if (result.r.magnitude.empty()) {
        result.r.negative = false;
    }
    return result;
}

// sum over n of (-1)^n r^(2n + first) / (2n + first)! for r = value
// 2^-bits >= 0, |r| < 1: each term within 2 units, those left off within
// 2 more.
struct Series {
    Limbs value;
    int terms = 0;
};

Series series(const Limbs& r, int bits, std::uint32_t first) {
    Limbs r_squared;
    multiply(r, r, r_squared);
    shift_right(r_squared, bits);
    Limbs term;
    if (first == 0) {
        term = Limbs{1};
        shift_left(term, bits);
    } else {
        term = r;
    }
    Limbs plus = term;
    Limbs minus;
    Limbs product;
    int terms = 1;
    for (std::uint32_t n = first + 2; !term.empty(); n += 2) {
        multiply(term, r_squared, product);
        shift_right(product, bits);
        divide_small(product, (n - 1) * n);
        term.swap(product);
        add_to((n - first) % 4 == 2 ? minus : plus, term);
        ++terms;
    }
    subtract_from(plus, minus);
    return Series{plus, terms};
}

struct FixedSineCosine {
    Signed sin, cos; // scaled by 2^bits
    int bits = 0;
    std::uint64_t error = 0; // units, for either
};

// sin and cos of x = value 2^-scale (exact, signed).
FixedSineCosine sine_cosine_fixed(const Signed& x, int scale, int bits) {
    const Reduction reduced = reduce(x.magnitude, scale, bits);
    const Series s = series(reduced.r.magnitude, bits, 1);
    const Series c = series(reduced.r.magnitude, bits, 0);
    const Signed sin_r{s.value, reduced.r.negative && !s.value.empty()};
    const Signed cos_r{c.value, false};
    const int quadrant = reduced.k.empty() ? 0 : static_cast<int>(reduced.k[0] & 3);
    FixedSineCosine result;
    result.bits = bits;
    // 2 units a term, 2 for the rest of each series, 2 for r and a spare.
    result.error = 2 * static_cast<std::uint64_t>(std::max(s.terms, c.terms)) + 8;
    switch (quadrant) {
    case 0:
        result.sin = sin_r;
        result.cos = cos_r;
        break;
    case 1:
        result.sin = cos_r;
        result.cos = negated(sin_r);
        break;
    case 2:
        result.sin = negated(sin_r);
        result.cos = negated(cos_r);
        break;
    default:
        result.sin = negated(cos_r);
        result.cos = sin_r;
        break;
    }
    if (x.negative) {
        result.sin = negated(result.sin);
    }
    return result;
}

struct Decision {
    double value;
    bool decided;
};

// The nearest double to everything within error units of value 2^-bits.
Decision round_interval(const Signed& value, std::uint64_t error, int bits) {
    Signed lower = value;
    add_signed(lower, Signed{limbs_of(error), true});
    Signed upper = value;
    add_signed(upper, Signed{limbs_of(error), false});
    if (lower.negative != upper.negative || lower.magnitude.empty() || upper.magnitude.empty()) {
        return Decision{0, false};
    }
    const double low = nearest_double(lower, bits);
    return Decision{low, low == nearest_double(upper, bits)};
}

// The exact sum hi + lo as value 2^-scale.
struct ExactSum {
    Signed value;
    int scale;
};

ExactSum exact_sum(double hi, double lo, int at_least) {
    int scale = at_least;
    for (double d : {hi, lo}) {
        if (d != 0) {
            scale = std::max(scale, -lowest_bit_exponent(d));
        }
    }
    Signed value = scaled_double(hi, scale);
    add_signed(value, scaled_double(lo, scale));
    return ExactSum{value, scale};
}

// Enough bits for 300 below the leading one of a result no smaller than
// about the argument or 2^-70.
int error_bits(double arg_hi) {
    const int size = arg_hi == 0 ? -1074 : std::ilogb(arg_hi);
    return 400 + std::max(0, -size);
}

// value - f(arg) as the nearest double, for f the sine (which = 0) or the
// cosine (which = 1).
double error_of(double arg_hi, double arg_lo, double value_hi, double value_lo, int which) {
    const int bits = error_bits(arg_hi);
    const ExactSum arg = exact_sum(arg_hi, arg_lo, 0);
    const FixedSineCosine f = sine_cosine_fixed(arg.value, arg.scale, bits);
    const ExactSum value = exact_sum(value_hi, value_lo, bits);
    // Both at value.scale >= bits.
    Signed exact = which == 0 ? f.sin : f.cos;
    shift_left(exact.magnitude, value.scale - bits);
    Signed difference = value.value;
    add_signed(difference, negated(exact));
    return nearest_double(difference, value.scale);
}

} // namespace

ReferenceSineCosine reference_sin_cos(double a) {
    if (!std::isfinite(a)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return ReferenceSineCosine{nan, nan};
    }
    if (a == 0) {
        return ReferenceSineCosine{a, 1.0};
    }
    const ExactSum x = exact_sum(a, 0, 0);
    // Start with 96 bits below the leading one of sin a (about a when a is
    // small, otherwise at least 2^-62): enough to settle all but about one
    // value in 2^30; double until both are settled.
    int bits = 96 + std::max(0, -std::ilogb(a));
    Decision sin_a{0, false};
    Decision cos_a{0, false};
    while (!sin_a.decided || !cos_a.decided) {
        const FixedSineCosine f = sine_cosine_fixed(x.value, x.scale, bits);
        if (!sin_a.decided) {
            sin_a = round_interval(f.sin, f.error, bits);
        }
        if (!cos_a.decided) {
            cos_a = round_interval(f.cos, f.error, bits);
        }
        bits *= 2;
    }
    return ReferenceSineCosine{sin_a.value, cos_a.value};
}

double sine_error(double arg_hi, double arg_lo, double value_hi, double value_lo) {
    return error_of(arg_hi, arg_lo, value_hi, value_lo, 0);
}

double cosine_error(double arg_hi, double arg_lo, double value_hi, double value_lo) {
    return error_of(arg_hi, arg_lo, value_hi, value_lo, 1);
}

double reduction_error(double a, int quadrant, double r_hi, double r_lo) {
    assert(a > 0 && std::isfinite(a));
    const ExactSum x = exact_sum(a, 0, 0);
    const int bits = 400;
    const Reduction reduced = reduce(x.value.magnitude, x.scale, bits);
    const int nearest = reduced.k.empty() ? 0 : static_cast<int>(reduced.k[0] & 3);
    // r for k one above the nearest is r - pi/2, one below r + pi/2.
    Signed exact = reduced.r;
    const int step = (quadrant - nearest + 4) % 4;
    if (step == 2) {
        return std::numeric_limits<double>::infinity();
    }
    if (step != 0) {
        add_signed(exact, Signed{pi_scaled(bits - 1), step == 1});
    }
    const ExactSum r = exact_sum(r_hi, r_lo, bits);
    shift_left(exact.magnitude, r.scale - bits);
    Signed difference = r.value;
    add_signed(difference, negated(exact));
    return nearest_double(difference, r.scale);
}

double nearest_multiple_of_pi(std::uint64_t k, int halvings) {
    assert(k >= 1 && halvings >= 0 && halvings <= 60);
    for (int bits = 128;; bits *= 2) {
        // pi 2^bits within one unit, times k: within k units.
        Limbs value = pi_scaled(bits);
        Limbs product;
        multiply(value, limbs_of(k), product);
        Limbs error = limbs_of(k);
        Limbs lower = product;
        subtract_from(lower, error);
        add_to(product, error);
        const double low = nearest_double(Signed{lower, false}, bits + halvings);
        if (low == nearest_double(Signed{product, false}, bits + halvings)) {
            return low;
        }
    }
}

SumOfProducts exact_sum_of_products(const std::vector<ProductTerm>& terms) {
    // Each product is mx my 2^(ex + ey); all are put over the smallest
    // power of two among them.
    int scale = 0;
    for (const ProductTerm& t : terms) {
        if (t.x != 0 && t.y != 0) {
            scale = std::max(scale, -(dyadic_of(t.x).exponent + dyadic_of(t.y).exponent));
        }
    }
    Signed sum;
    for (const ProductTerm& t : terms) {
        if (t.x == 0 || t.y == 0) {
            continue;
        }
        const Dyadic x = dyadic_of(t.x);
        const Dyadic y = dyadic_of(t.y);
        Limbs product;
        multiply(limbs_of(x.mantissa), limbs_of(y.mantissa), product);
        shift_left(product, x.exponent + y.exponent + scale);
        add_signed(sum, Signed{product, x.negative != y.negative});
    }
    const int sign = sum.magnitude.empty() ? 0 : sum.negative ? -1 : 1;
    return SumOfProducts{sign, nearest_double(sum, scale)};
}

std::vector<std::uint32_t> two_over_pi_fraction_words(int count) {
    // floor(2^(32 count + 1) / pi) from pi with 64 bits more; the two
    // quotients from pi's bounds must agree.
    const int bits = 32 * count + 64;
    Limbs pi = pi_scaled(bits);
    Limbs numerator{1};
    shift_left(numerator, 32 * count + 1 + bits);
    Limbs low;
    Limbs high;
    Limbs rest;
    Limbs pi_above = pi;
    add_to(pi_above, Limbs{1});
    Limbs pi_below = pi;
    subtract_from(pi_below, Limbs{1});
    divide(numerator, pi_above, low, rest);
    divide(numerator, pi_below, high, rest);
    if (compare(low, high) != 0) {
        std::fprintf(stderr, "reference: 2/pi undecided at %d words\n", count);
        std::abort();
    }
    std::vector<std::uint32_t> words(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const auto limb = static_cast<std::size_t>(count - 1 - i);
        words[static_cast<std::size_t>(i)] = limb < low.size() ? low[limb] : 0;
    }
    return words;
}

std::vector<std::uint32_t> half_pi_fraction_words(int count) {
    // pi/2 to 32 count bits from pi's bounds with 64 bits more; the two
    // truncations must agree.
    const int bits = 32 * count + 64;
    Limbs half_pi = pi_scaled(bits);
    Limbs above = half_pi;
    add_to(above, Limbs{1});
    subtract_from(half_pi, Limbs{1});
    shift_right(half_pi, 65);
    shift_right(above, 65);
    if (compare(half_pi, above) != 0) {
        std::fprintf(stderr, "reference: pi/2 undecided at %d words\n", count);
        std::abort();
    }
    std::vector<std::uint32_t> words(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const auto limb = static_cast<std::size_t>(count - 1 - i);
        words[static_cast<std::size_t>(i)] = limb < half_pi.size() ? half_pi[limb] : 0;
    }
    return words;
}

} // namespace tubewrap::reference
