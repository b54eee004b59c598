#include "sine_cosine/sine_cosine.h"

#include "sine_cosine/exact_sine_cosine.h"
#include "sine_cosine/fast_sine_cosine.h"

#include <cassert>

namespace tubewrap {

SineCosine correctly_rounded_sin_cos(double a) {
    // Step 1: the fast path, which decides nearly every value.
    const SineCosineDecisions fast = fast_sine_cosine(a);
    if (fast.sin.decided && fast.cos.decided) {
        return SineCosine{fast.sin.value, fast.cos.value};
    }

    // Step 2: the exact path for the rest. An undecided fast value has
    // |a| >= 2^-27, as the exact path needs.
    const ExactSineCosine exact = exact_sine_cosine(a);
    assert(fast.sin.decided || exact.sin.decided);
    assert(fast.cos.decided || exact.cos.decided);
    return SineCosine{fast.sin.decided ? fast.sin.value : exact.sin.value,
                      fast.cos.decided ? fast.cos.value : exact.cos.value};
}

} // namespace tubewrap
