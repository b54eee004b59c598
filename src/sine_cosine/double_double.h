// Double-double arithmetic: a value carried as the unevaluated sum of two
// doubles, and the exact sums and products it is built from. The exact
// steps rely on binary64 round-to-nearest with no contraction into fused
// multiply-add (the project builds with -ffp-contract=off) and no excess
// precision (SSE2, not x87).
//
// u below is 2^-53, the unit roundoff.
#pragma once

#include <cassert>
#include <cmath>

namespace tubewrap {

struct DoubleDouble {
    double hi;
    double lo;
};

// s + e == a + b exactly, with s the rounded sum (Knuth's TwoSum). Any a, b
// whose sum does not overflow.
inline DoubleDouble two_sum(double a, double b) {
    const double s = a + b;
    const double b_part = s - a;
    const double a_part = s - b_part;
    return DoubleDouble{s, (a - a_part) + (b - b_part)};
}

// The same in three operations, when a's exponent is at least b's (or
// either is zero), as when |a| >= |b| (Dekker's FastTwoSum).
inline DoubleDouble fast_two_sum(double a, double b) {
    assert(a == 0 || b == 0 || std::ilogb(a) >= std::ilogb(b));
    const double s = a + b;
    return DoubleDouble{s, b - (s - a)};
}

// hi + lo == a exactly, with hi and lo of at most 26 significant bits each
// (Veltkamp's split by 2^27 + 1). |a| <= 2^995, so the scaled copy cannot
// overflow.
inline DoubleDouble veltkamp_split(double a) {
    assert(std::fabs(a) <= 0x1p995);
    const double scaled = 134217729.0 * a; // 2^27 + 1
    const double hi = scaled - (scaled - a);
    return DoubleDouble{hi, a - hi};
}

// p + e == a * b exactly, with p the rounded product (Dekker's TwoProduct):
// the halves' products have at most 52 bits and are exact, and the error
// terms are summed from the largest. Needs |a|, |b| <= 2^995 and a product
// of at least 2^-969 (or zero) so that e does not underflow.
inline DoubleDouble two_product(double a, double b) {
    const double p = a * b;
    assert(p == 0 || std::fabs(p) >= 0x1p-969);
    const DoubleDouble x = veltkamp_split(a);
    const DoubleDouble y = veltkamp_split(b);
    const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
    return DoubleDouble{p, e};
}

inline DoubleDouble negated(DoubleDouble x) {
    return DoubleDouble{-x.hi, -x.lo};
}

// x + y for normalized x and y (|lo| <= ulp(hi) / 2): relative error at
// most 3u^2 (Joldes, Muller and Popescu's AccurateDWPlusDW), so a sum that
// cancels stays accurate too. The result is normalized.
inline DoubleDouble dd_add(DoubleDouble x, DoubleDouble y) {
    const DoubleDouble high = two_sum(x.hi, y.hi);
    const DoubleDouble low = two_sum(x.lo, y.lo);
    const DoubleDouble first = fast_two_sum(high.hi, high.lo + low.hi);
    return fast_two_sum(first.hi, first.lo + low.lo);
}

// x + y where |y| <= |x| / 2, for normalized x and y: the high parts'
// sum exactly, the low parts added to its error in two roundings of at most
// 3u^2 |x + y| and 4u^2 |x + y| (|x| <= 2 |x + y|), so a relative error
// below 7u^2 < 2^-103.1 (Joldes, Muller and Popescu's SloppyDWPlusDW, which
// is accurate when nothing cancels). The result is normalized.
inline DoubleDouble dd_add_smaller(DoubleDouble x, DoubleDouble y) {
    assert(std::fabs(y.hi) <= 0.5 * std::fabs(x.hi) || x.hi == 0);
    const DoubleDouble high = two_sum(x.hi, y.hi);
    return fast_two_sum(high.hi, high.lo + (x.lo + y.lo));
}

// a + b + c for normalized parts, within 2^-102 (|a| + |b| + |c|): the high
// parts' sum is exact as two two_sums, and the five low parts, together at
// most 3u (|a| + |b| + |c|), are added in four roundings. Needs a sum at
// least 4u (|a| + |b| + |c|), so that the last step may be a fast_two_sum;
// normalized.
inline DoubleDouble dd_sum_of_three(DoubleDouble a, DoubleDouble b, DoubleDouble c) {
    const DoubleDouble first = two_sum(a.hi, b.hi);
    const DoubleDouble second = two_sum(first.hi, c.hi);
    const double low = (first.lo + second.lo) + (a.lo + b.lo + c.lo);
    return fast_two_sum(second.hi, low);
}

// x * y for normalized x and y: relative error at most 9u^2 < 2^-102.8.
// The exact product is x.hi y.hi + x.hi y.lo + x.lo y.hi + x.lo y.lo; the
// first is exact as p + e, the last (at most u^2 |xy|) is dropped, and the
// two roundings of the cross products and the two of their sum with e
// (each term and each partial sum at most 3u |xy|) add at most 8u^2 more.
// The result is normalized.
inline DoubleDouble dd_multiply(DoubleDouble x, DoubleDouble y) {
    const DoubleDouble p = two_product(x.hi, y.hi);
    const double cross = x.hi * y.lo + x.lo * y.hi;
    return fast_two_sum(p.hi, p.lo + cross);
}

} // namespace tubewrap
