// The public sine and cosine against the reference, bit for bit: the
// wrap's own arguments by the million, then every class of argument that
// is hard for some step.
#include "geometry/tube_wrap.h"
#include "reference/sine_cosine_reference.h"
#include "sine_cosine/fast_sine_cosine.h"
#include "sine_cosine/sine_cosine.h"
#include "sine_cosine/trig_arguments.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace tubewrap {
namespace {

using trig_test::bits_of;

// Counts and reports the arguments whose results differ from the
// reference; the first few in full.
struct Comparison {
    long compared = 0;
    long differing = 0;

    void check(double a, const char* what) {
        const SineCosine got = correctly_rounded_sin_cos(a);
        const reference::ReferenceSineCosine want = reference::reference_sin_cos(a);
        ++compared;
        if (bits_of(got.sin) != bits_of(want.sin) || bits_of(got.cos) != bits_of(want.cos)) {
            if (++differing <= 10) {
                ADD_FAILURE() << what << ": a = " << std::hexfloat << a << " sin " << got.sin
                              << " (want " << want.sin << ") cos " << got.cos << " (want "
                              << want.cos << ")";
            }
        }
    }

    // a and its neighbours `steps` doubles either way, of both signs.
    void check_around(double a, int steps, const char* what) {
        double below = a;
        double above = a;
        for (int i = 0; i <= steps; ++i) {
            for (double v : {below, above}) {
                check(v, what);
                check(-v, what);
            }
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, std::numeric_limits<double>::infinity());
        }
    }
};

TEST(SineCosine, NonFiniteArgumentsGiveNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double a : {nan, -nan, inf, -inf}) {
        const SineCosine sc = correctly_rounded_sin_cos(a);
        EXPECT_TRUE(std::isnan(sc.sin)) << a;
        EXPECT_TRUE(std::isnan(sc.cos)) << a;
        EXPECT_TRUE(std::isnan(correctly_rounded_sin(a))) << a;
        EXPECT_TRUE(std::isnan(correctly_rounded_cos(a))) << a;
    }
}

TEST(SineCosine, SignedZerosKeepTheirSign) {
    EXPECT_EQ(bits_of(correctly_rounded_sin(0.0)), bits_of(0.0));
    EXPECT_EQ(bits_of(correctly_rounded_sin(-0.0)), bits_of(-0.0));
    EXPECT_EQ(correctly_rounded_cos(0.0), 1.0);
    EXPECT_EQ(correctly_rounded_cos(-0.0), 1.0);
}

TEST(SineCosine, TinyAndSubnormalArgumentsMatchTheReference) {
    Comparison c;
    // Around the shortcut's threshold and the ends of the double range.
    for (double a : {tiny_argument, 0x1p-26, 0x1p-1074, DBL_MIN, 0x1.8p-1060}) {
        c.check_around(a, 3, "edge");
    }
    trig_test::Random random(101);
    for (int i = 0; i < 3000; ++i) {
        c.check(trig_test::log_uniform(random, -1022, -18), "tiny");
        c.check(std::ldexp(static_cast<double>(random() >> 12), -1074), "subnormal");
    }
    EXPECT_EQ(c.differing, 0) << "of " << c.compared;
}

TEST(SineCosine, WrapArgumentsMatchTheReference) {
    // A million wrap angles, each through tube_angle itself and through the
    // function it calls, against the reference.
    trig_test::Random random(7);
    long compared = 0;
    long differing = 0;
    long undecided = 0;
    for (int i = 0; i < 1000000; ++i) {
        const trig_test::WrapSample s = trig_test::wrap_sample(random);
        const double a = trig_test::wrap_angle(s);
        const TubeAngle angle = tube_angle(s.x, s.radius);
        const SineCosine direct = correctly_rounded_sin_cos(a);
        const reference::ReferenceSineCosine want = reference::reference_sin_cos(a);
        const SineCosineDecisions fast = fast_sine_cosine(a);
        undecided += (fast.sin.decided ? 0 : 1) + (fast.cos.decided ? 0 : 1);
        ++compared;
        const bool same = bits_of(angle.cos_a) == bits_of(want.cos) &&
                          bits_of(angle.sin_a) == bits_of(want.sin) &&
                          bits_of(direct.cos) == bits_of(want.cos) &&
                          bits_of(direct.sin) == bits_of(want.sin);
        if (!same && ++differing <= 10) {
            ADD_FAILURE() << "x = " << s.x << ", R = " << s.radius << ": a = " << std::hexfloat << a
                          << " cos " << angle.cos_a << " (want " << want.cos << ") sin "
                          << angle.sin_a << " (want " << want.sin << ")";
        }
    }
    EXPECT_EQ(differing, 0) << "of " << compared;
    // The fast path's bound is about 2^-31 of an ulp: it leaves a value of
    // these to the exact path about once in 2^30.
    EXPECT_LE(undecided, 10);
}

TEST(SineCosine, NearMultiplesOfQuarterPiMatchTheReference) {
    Comparison c;
    // k pi/4 for small k, where the reduction cancels most, and for k up to
    // 2^40 (past the first reduction's range), each with neighbours.
    for (std::uint64_t k = 1; k <= 3000; ++k) {
        c.check_around(reference::nearest_multiple_of_pi(k, 2), 2, "k pi/4");
    }
    trig_test::Random random(11);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t k = (random() >> (24 + random() % 40)) | 1;
        c.check_around(reference::nearest_multiple_of_pi(k, 2), 1, "large k pi/4");
    }
    EXPECT_EQ(c.differing, 0) << "of " << c.compared;
}

TEST(SineCosine, DoublesNearestToMultiplesOfHalfPiMatchTheReference) {
    // The doubles nearest a multiple of pi/2 for their exponents, found by
    // continued fractions of 2^e 2/pi: |a mod pi/2| from 2^-53 down to
    // 2^-60.9 (the first, the nearest of all doubles), where the reduction
    // must keep about 120 bits.
    const double nearest[] = {
        0x1.6ac5b262ca1ffp+849, 0x1.6c6cbc45dc8dep+5,    0x1.b951f1572eba5p+23,
        0x1.504cac51f1eafp+131, 0x1.e009c53148be1p+991,  0x1.4c96c11134d36p+577,
        0x1.cfe482285f8edp+860, 0x1.db41f3cb71d7bp+680,  0x1.e7e44a78ac18cp+197,
        0x1.c45cd11154dfdp+295, 0x1.83009e2e9e2ebp+614,  0x1.b2196364d750bp+253,
        0x1.69eab0985179bp+246, 0x1.782b7a20df6d4p+67,   0x1.66bd5424e5655p+90,
        0x1.4117573397d42p+939, 0x1.61a3db8c8d129p+1021, 0x1.39c6fd67805a7p+18,
        0x1.6c6cbc45dc8dep+12,  0x1.921fb54442d18p+0};
    Comparison c;
    for (double a : nearest) {
        c.check_around(a, 2, "nearest to k pi/2");
    }
    EXPECT_EQ(c.differing, 0) << "of " << c.compared;
}

TEST(SineCosine, HugeArgumentsMatchTheReference) {
    Comparison c;
    for (int e = 0; e <= 1023; ++e) {
        c.check_around(std::ldexp(1.0, e), 1, "power of two");
    }
    c.check_around(DBL_MAX, 3, "largest");
    trig_test::Random random(13);
    for (int i = 0; i < 3000; ++i) {
        c.check(trig_test::log_uniform(random, 20, 1023), "huge");
    }
    EXPECT_EQ(c.differing, 0) << "of " << c.compared;
}

TEST(SineCosine, ArgumentsAtTheStepsBoundariesMatchTheReference) {
    Comparison c;
    c.check_around(0x1.921fb54442d18p-1, 3, "pi/4"); // where reduction starts
    c.check_around(0x1p20, 3, "2^20");               // the second reduction
    // Where the kernel's table index changes, at r = (j + 1/2)/128, both
    // as the argument itself and a quarter turn on.
    for (int j = 0; j <= 101; ++j) {
        const double r = (j + 0.5) / 128;
        c.check_around(r, 2, "table step");
        c.check_around(r + 0x1.921fb54442d18p0, 2, "table step, next quadrant");
    }
    EXPECT_EQ(c.differing, 0) << "of " << c.compared;
}

TEST(SineCosine, HardToRoundArgumentsTakeTheExactPath) {
    // Near 2^-26 to 2^-14, sin x = x - x^3/6 + ... and cos x = 1 - x^2/2 +
    // ...: where x^3/6 (x^2/2) is an odd number of half ulps, the exact
    // value lies within about 2^-100 of a midpoint. The fast path must say
    // it cannot decide those, and the exact path must round them right.
    Comparison c;
    long undecided = 0;
    auto check = [&](double m, int e) {
        for (int d = -2; d <= 2; ++d) {
            const double a = std::ldexp(std::nearbyint(m) + d, e - 52);
            const SineCosineDecisions fast = fast_sine_cosine(a);
            undecided += (fast.sin.decided ? 0 : 1) + (fast.cos.decided ? 0 : 1);
            c.check(a, "near a midpoint");
        }
    };
    for (int e = -26; e <= -14; ++e) {
        for (int n = 0; n < 40; ++n) {
            // m^3 2^(2(e - 52)) / 6 = n + 1/2 and m^2 2^(2e - 52) = n + 1/2.
            const double sine_m = std::cbrt(6 * (n + 0.5) * std::ldexp(1.0, -2 * (e - 52)));
            const double cosine_m = std::sqrt((n + 0.5) * std::ldexp(1.0, 52 - 2 * e));
            for (double m : {sine_m, cosine_m}) {
                if (m >= 0x1p52 && m < 0x1p53 - 2) {
                    check(m, e);
                }
            }
        }
    }
    EXPECT_EQ(c.differing, 0) << "of " << c.compared;
    EXPECT_GE(undecided, 300);
}

TEST(SineCosine, WrapAngleNearestAMidpointIsRoundedExactly) {
    // The one angle of the hundred million of the long run that the fast
    // path left undecided: its cosine lies 2^-31.6 ulp from a midpoint.
    // The expected values are Python's decimal module's, at 900 digits.
    const double a = 0x1.50701c6e3c055p-1;
    const SineCosineDecisions fast = fast_sine_cosine(a);
    EXPECT_FALSE(fast.cos.decided);
    const SineCosine sc = correctly_rounded_sin_cos(a);
    EXPECT_EQ(sc.cos, 0x1.95620cb5e566ep-1);
    EXPECT_EQ(sc.sin, 0x1.38be62b97410bp-1);
    EXPECT_EQ(sc.cos, reference::reference_sin_cos(a).cos);
}

} // namespace
} // namespace tubewrap
