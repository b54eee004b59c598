// Both reductions against the reference's own reduction, with many
// hundreds of bits of pi: each result within the bound it claims.
#include "reference/sine_cosine_reference.h"
#include "sine_cosine/quadrant_reduction.h"
#include "sine_cosine/trig_arguments.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace tubewrap {
namespace {

// Checks one reduction of a: r short of pi/4 + 2^-30 and normalized, its
// error within the bound it states and that bound within the documented
// one.
void check_reduction(double a, const ReducedArgument& reduced, double absolute, double relative) {
    ASSERT_LE(std::fabs(reduced.r.hi), 0.78539816339744830961 + 0x1p-30) << std::hexfloat << a;
    ASSERT_EQ(reduced.r.hi + reduced.r.lo, reduced.r.hi) << std::hexfloat << a;
    ASSERT_GE(reduced.quadrant, 0);
    ASSERT_LE(reduced.quadrant, 3);
    const double error =
        reference::reduction_error(a, reduced.quadrant, reduced.r.hi, reduced.r.lo);
    ASSERT_LE(std::fabs(error), reduced.error) << std::hexfloat << a;
    ASSERT_LE(reduced.error, absolute + relative * std::fabs(reduced.r.hi)) << std::hexfloat << a;
}

void check_cody_waite(double a) {
    check_reduction(a, cody_waite_reduction(a), 0x1p-136, 0x1p-105);
}

void check_payne_hanek(double a) {
    check_reduction(a, payne_hanek_reduction(a), 0x1p-138, 0x1p-102);
}

TEST(CodyWaiteReduction, LeavesArgumentsBelowQuarterPiExact) {
    for (double a : {0x1p-27, 0.5, 0.78, 0x1.921fb54442d18p-1}) {
        const ReducedArgument reduced = cody_waite_reduction(a);
        EXPECT_EQ(reduced.r.hi, a);
        EXPECT_EQ(reduced.r.lo, 0.0);
        EXPECT_EQ(reduced.quadrant, 0);
        EXPECT_EQ(reduced.error, 0.0);
    }
}

TEST(CodyWaiteReduction, StaysWithinItsBound) {
    trig_test::Random random(21);
    for (int i = 0; i < 3000; ++i) {
        check_cody_waite(std::fabs(trig_test::log_uniform(random, 0, 19)));
    }
    // Near multiples of pi/2, where most of a cancels, to the largest k.
    for (std::uint64_t k = 1; k < 667000; k = k < 200 ? k + 1 : k * 21 / 20) {
        double a = reference::nearest_multiple_of_pi(k, 1);
        for (int step = 0; step < 3 && a < 0x1p20; ++step) {
            check_cody_waite(a);
            check_cody_waite(std::nextafter(a, 0.0));
            a = std::nextafter(a, DBL_MAX);
        }
    }
    // The nearest doubles to multiples of pi/2 below 2^20.
    for (double a : {0x1.6c6cbc45dc8dep+5, 0x1.6c6cbc45dc8dep+12, 0x1.39c6fd67805a7p+18,
                     0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.fffffffffffffp+19}) {
        check_cody_waite(a);
    }
}

TEST(PayneHanekReduction, StaysWithinItsBound) {
    trig_test::Random random(23);
    for (int i = 0; i < 3000; ++i) {
        check_payne_hanek(std::fabs(trig_test::log_uniform(random, 20, 1023)));
    }
    for (double a : {0x1p20, 0x1.0000000000001p20, 0x1.6ac5b262ca1ffp+849, 0x1.b951f1572eba5p+23,
                     0x1.e009c53148be1p+991, 0x1.4c96c11134d36p+577, 0x1.61a3db8c8d129p+1021,
                     0x1p1023, DBL_MAX}) {
        check_payne_hanek(a);
    }
}

} // namespace
} // namespace tubewrap
