// How many of 10 million wrap angles this machine's libm rounds otherwise
// than the correctly rounded sine and cosine, each difference checked
// against the reference so that it is libm's error and not ours.
//   libm_differences [count]
#include "reference/sine_cosine_reference.h"
#include "sine_cosine/sine_cosine.h"
#include "sine_cosine/trig_arguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace tubewrap;
    const long count = argc > 1 ? std::atol(argv[1]) : 10000000;
    trig_test::Random random(2024);
    long sin_differ = 0;
    long cos_differ = 0;
    long either = 0;
    long ours_wrong = 0;
    for (long i = 0; i < count; ++i) {
        const double a = trig_test::wrap_angle(trig_test::wrap_sample(random));
        const SineCosine ours = correctly_rounded_sin_cos(a);
        const double libm_sin = std::sin(a);
        const double libm_cos = std::cos(a);
        const bool sin_off = libm_sin != ours.sin;
        const bool cos_off = libm_cos != ours.cos;
        sin_differ += sin_off ? 1 : 0;
        cos_differ += cos_off ? 1 : 0;
        if (sin_off || cos_off) {
            ++either;
            const reference::ReferenceSineCosine want = reference::reference_sin_cos(a);
            if (want.sin != ours.sin || want.cos != ours.cos) {
                ++ours_wrong;
                std::printf("ours differs from the reference at %a\n", a);
            }
        }
    }
    std::printf("%ld wrap angles: libm's sin differs in %ld, cos in %ld, either in %ld; "
                "ours differs from the reference in %ld of those\n",
                count, sin_differ, cos_differ, either, ours_wrong);
    return ours_wrong == 0 ? 0 : 1;
}
