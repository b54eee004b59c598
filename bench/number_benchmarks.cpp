// Per-value costs of the three inner steps, each beside the plain library
// call that does the same job.
#include "geometry/tube_wrap.h"
#include "io/byte_reader.h"
#include "number/number_format.h"
#include "number/number_reading.h"
#include "sine_cosine/sine_cosine.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Numbers as exporters write them, "%e" style, whitespace separated.
std::string sample_text(std::size_t count) {
    // The fixed seed gives the same text on every run. Each float drawn in [-500, 500) is printed
    // with a trailing space, and the readers skip that space as a separator.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-500.0f, 500.0f);
    std::string text;
    char number[32];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%e ", spread(random));
        text += number;
    }
    return text;
}

// A different seed from the text's. The values are drawn as floats and stored as doubles, so every
// value is exactly representable as a float.
std::vector<double> sample_values(std::size_t count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-500.0f, 500.0f);
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(spread(random));
    }
    return values;
}

// 4096 values are handled per benchmark iteration.
constexpr std::size_t batch = 4096;

// Each iteration handles one batch of values.
void count_items(benchmark::State& state) {
    // Reports rates per value rather than per batch; for example, 1000 iterations count as
    // 4,096,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(batch));
}

void read_number_tubewrap(benchmark::State& state) {
    const std::string text = sample_text(batch);
    for (auto _ : state) {
        // The reader is rebuilt every iteration, so each pass reads the same 4096 numbers from the
        // start of the text.
        tubewrap::ByteReader in = tubewrap::make_memory_reader(text, text.size());
        for (std::size_t i = 0; i < batch; ++i) {
            benchmark::DoNotOptimize(tubewrap::read_number(in).value);
        }
    }
    count_items(state);
}
BENCHMARK(read_number_tubewrap);

void read_number_strtof(benchmark::State& state) {
    const std::string text = sample_text(batch);
    for (auto _ : state) {
        // strtof skips the leading space, and end carries the position on to the next number.
        const char* p = text.c_str();
        for (std::size_t i = 0; i < batch; ++i) {
            char* end = nullptr;
            benchmark::DoNotOptimize(std::strtof(p, &end));
            p = end;
        }
    }
    count_items(state);
}
BENCHMARK(read_number_strtof);

void format_number_tubewrap(benchmark::State& state) {
    const std::vector<double> values = sample_values(batch);
    // Sized by tubewrap::number_text_max, as its formatter expects.
    char text[tubewrap::number_text_max];
    for (auto _ : state) {
        for (double v : values) {
            benchmark::DoNotOptimize(tubewrap::format_number(text, v));
        }
    }
    count_items(state);
}
BENCHMARK(format_number_tubewrap);

void format_number_snprintf(benchmark::State& state) {
    const std::vector<double> values = sample_values(batch);
    char text[32];
    for (auto _ : state) {
        for (double v : values) {
            // %.7E prints eight significant digits in exponent form.
            benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.7E", v));
        }
    }
    count_items(state);
}
BENCHMARK(format_number_snprintf);

void wrap_vertex(benchmark::State& state) {
    // One extra value, so values[i + 1] exists when i = batch - 1. Scaled by 0.01, the second
    // argument lies in [-5, 5); the radius is fixed at 50.
    const std::vector<double> values = sample_values(batch + 1);
    for (auto _ : state) {
        for (std::size_t i = 0; i < batch; ++i) {
            auto r = tubewrap::wrap_onto_tube(static_cast<float>(values[i]),
                                              static_cast<float>(values[i + 1]) * 0.01f, 50.0f);
            benchmark::DoNotOptimize(r);
        }
    }
    count_items(state);
}
BENCHMARK(wrap_vertex);

// Wrap angles half_pi - x / R: x across +-1e4, |R| log-uniform in
// [0.1, 1e4], either sign.
std::vector<double> wrap_angles(std::size_t count) {
    std::mt19937 random(13);
    std::uniform_real_distribution<float> across(-1e4f, 1e4f);
    // Decades in [-1, 4) give |R| = 10^d in [0.1, 1e4). The sign alternates by index, so half the
    // radii are negative.
    std::uniform_real_distribution<float> decades(-1.0f, 4.0f);
    std::vector<double> angles;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = across(random);
        const float radius = std::pow(10.0f, decades(random)) * (i % 2 == 0 ? 1.0f : -1.0f);
        // Small radii push the angle far from zero. For example, with x = 5000 and R = 0.1, the
        // angle is about 1.5708 - 50000.
        angles.push_back(tubewrap::half_pi - static_cast<double>(x) / radius);
    }
    return angles;
}

void sine_cosine_tubewrap(benchmark::State& state) {
    const std::vector<double> angles = wrap_angles(batch);
    for (auto _ : state) {
        for (double a : angles) {
            // A single call yields both the sine and the cosine of each angle.
            benchmark::DoNotOptimize(tubewrap::correctly_rounded_sin_cos(a));
        }
    }
    count_items(state);
}
BENCHMARK(sine_cosine_tubewrap);

// The two separate calls the wrap made before.
void sine_cosine_libm(benchmark::State& state) {
    const std::vector<double> angles = wrap_angles(batch);
    for (auto _ : state) {
        for (double a : angles) {
            benchmark::DoNotOptimize(std::sin(a));
            benchmark::DoNotOptimize(std::cos(a));
        }
    }
    count_items(state);
}
BENCHMARK(sine_cosine_libm);

} // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
