// The exact path alone, at each of its precisions, against the reference;
// the public function reaches it only for the rare undecided values.
#include "sine_cosine/exact_sine_cosine.h"

#include "reference/sine_cosine_reference.h"
#include "sine_cosine/trig_arguments.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace tubewrap {
namespace {

using trig_test::bits_of;

std::vector<double> sample_arguments() {
    trig_test::Random random(111);
    std::vector<double> arguments = {0x1p-30,
                                     0x1.7137449123ef4p-26,
                                     0x1.3988e1409212cp-26,
                                     0.5,
                                     0x1.921fb54442d18p-1,
                                     0x1.921fb54442d18p0,
                                     0x1.6c6cbc45dc8dep+5,
                                     0x1p20,
                                     0x1.6ac5b262ca1ffp+849,
                                     DBL_MAX};
    for (int i = 0; i < 120; ++i) {
        arguments.push_back(trig_test::wrap_angle(trig_test::wrap_sample(random)));
        arguments.push_back(trig_test::log_uniform(random, -30, 1023));
    }
    return arguments;
}

TEST(ExactSineCosine, DecidesAtEachPrecisionLikeTheReference) {
    const std::vector<double> arguments = sample_arguments();
    for (int words = exact_first_words; words <= exact_last_words; words *= 2) {
        for (double a : arguments) {
            const ExactSineCosine got = exact_sine_cosine_at(a, words);
            const reference::ReferenceSineCosine want = reference::reference_sin_cos(a);
            ASSERT_TRUE(got.sin.decided && got.cos.decided) << std::hexfloat << a;
            ASSERT_EQ(bits_of(got.sin.value), bits_of(want.sin)) << std::hexfloat << a;
            ASSERT_EQ(bits_of(got.cos.value), bits_of(want.cos)) << std::hexfloat << a;
        }
    }
}

TEST(ExactSineCosine, RisingPrecisionMatchesTheReference) {
    trig_test::Random random(113);
    for (int i = 0; i < 1000; ++i) {
        const double a = i % 2 == 0 ? trig_test::wrap_angle(trig_test::wrap_sample(random))
                                    : trig_test::log_uniform(random, -30, 1023);
        const ExactSineCosine got = exact_sine_cosine(a);
        const reference::ReferenceSineCosine want = reference::reference_sin_cos(a);
        ASSERT_TRUE(got.sin.decided && got.cos.decided) << std::hexfloat << a;
        ASSERT_EQ(bits_of(got.sin.value), bits_of(want.sin)) << std::hexfloat << a;
        ASSERT_EQ(bits_of(got.cos.value), bits_of(want.cos)) << std::hexfloat << a;
    }
}

} // namespace
} // namespace tubewrap
