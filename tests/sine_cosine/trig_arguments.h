// Arguments for the sine and cosine tests, from mt19937_64, whose sequence
// the standard fixes, mapped to numbers here (the standard distributions
// differ between libraries), so every platform tests the same values.
#pragma once

#include "geometry/tube_wrap.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace tubewrap::trig_test {

using Random = std::mt19937_64;

// Uniform in [0, 1), in steps of 2^-24.
inline float unit_float(Random& random) {
    return static_cast<float>(random() >> 40) * 0x1p-24f;
}

// Uniform in [0, 1), in steps of 2^-53.
inline double unit_double(Random& random) {
    return static_cast<double>(random() >> 11) * 0x1p-53;
}

// A double of random mantissa and sign with exponent in [low, high]
// (normal doubles only).
inline double log_uniform(Random& random, int low, int high) {
    const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
    const int exponent = low + static_cast<int>(random() % span);
    const std::uint64_t mantissa = random() >> 12 | std::uint64_t{1} << 52;
    const double magnitude = std::ldexp(static_cast<double>(mantissa), exponent - 52);
    return (random() & 1) != 0 ? -magnitude : magnitude;
}

// A float of random 23-bit mantissa times 2^e, e uniform in [low, high]:
// log-uniform in [2^low, 2^(high + 1)), exactly (no libm call, whose
// results differ between platforms).
inline float log_uniform_float(Random& random, int low, int high) {
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    const int exponent = low + static_cast<int>(random() % span);
    return std::ldexp(1.0f + unit_float(random), exponent);
}

// A vertex x and radius as parts give them: x mostly across +-1e4, some
// near zero (2^-14 to 2^14), where the angle is near pi/2; |R| log-uniform
// from 2^-4 to 2^14, within [0.1, 1e4], and of either sign.
struct WrapSample {
    float x;
    float radius;
};

inline WrapSample wrap_sample(Random& random) {
    const bool small_x = random() % 4 == 0;
    float x = small_x ? log_uniform_float(random, -14, 13) : 1e4f * (2 * unit_float(random) - 1);
    if (small_x && (random() & 1) != 0) {
        x = -x;
    }
    float radius = std::fmin(std::fmax(log_uniform_float(random, -4, 13), 0.1f), 1e4f);
    if ((random() & 1) != 0) {
        radius = -radius;
    }
    return WrapSample{x, radius};
}

// The wrap's own angle for a sample, as tube_angle computes it.
inline double wrap_angle(WrapSample s) {
    return half_pi - static_cast<double>(s.x) / static_cast<double>(s.radius);
}

inline std::uint64_t bits_of(double d) {
    return std::bit_cast<std::uint64_t>(d);
}

} // namespace tubewrap::trig_test
