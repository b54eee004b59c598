// 100 million arguments through the correctly rounded sine and cosine,
// against the reference: 95 million wrap angles, 5 million of every size
// from 2^-30 to the largest double. Too long for the default run (about
// five minutes on two cores); build the target exhaustive_sine_cosine and
// run it by hand.
#include "reference/sine_cosine_reference.h"
#include "sine_cosine/fast_sine_cosine.h"
#include "sine_cosine/sine_cosine.h"
#include "sine_cosine/trig_arguments.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace tubewrap {
namespace {

constexpr std::uint64_t block = 1u << 20;
constexpr std::uint64_t wrap_blocks = 91; // 95.4 million
constexpr std::uint64_t other_blocks = 5; // 5.2 million

struct Findings {
    std::mutex lock;
    std::vector<double> differing;
    std::vector<double> undecided; // by the fast path
};

void check_block(std::uint64_t index, Findings& findings) {
    // Each block its own seed, so the run is the same however it is split.
    trig_test::Random random(1000003 * index + 17);
    for (std::uint64_t i = 0; i < block; ++i) {
        const double a = index < wrap_blocks ? trig_test::wrap_angle(trig_test::wrap_sample(random))
                                             : trig_test::log_uniform(random, -30, 1023);
        const SineCosine got = correctly_rounded_sin_cos(a);
        const reference::ReferenceSineCosine want = reference::reference_sin_cos(a);
        const bool same = trig_test::bits_of(got.sin) == trig_test::bits_of(want.sin) &&
                          trig_test::bits_of(got.cos) == trig_test::bits_of(want.cos);
        const SineCosineDecisions fast = fast_sine_cosine(a);
        if (!same || !fast.sin.decided || !fast.cos.decided) {
            const std::lock_guard<std::mutex> hold(findings.lock);
            (same ? findings.undecided : findings.differing).push_back(a);
        }
    }
}

TEST(SineCosineHundredMillion, MatchTheReference) {
    const auto start = std::chrono::steady_clock::now();
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    constexpr std::uint64_t blocks = wrap_blocks + other_blocks;
    std::atomic<std::uint64_t> next{0};
    Findings findings;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::uint64_t b = next++; b < blocks; b = next++) {
                check_block(b, findings);
                const unsigned long long done = b + 1;
                std::printf("  block %llu of %llu done\n", done,
                            static_cast<unsigned long long>(blocks));
                std::fflush(stdout);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu arguments in %.0f s: %zu differ from the reference, %zu left undecided "
                "by the fast path\n",
                static_cast<unsigned long long>(blocks) * block, seconds, findings.differing.size(),
                findings.undecided.size());
    for (double a : findings.undecided) {
        std::printf("  undecided by the fast path: %a\n", a);
    }
    for (double a : findings.differing) {
        ADD_FAILURE() << "differs from the reference: " << std::hexfloat << a;
    }
}

} // namespace
} // namespace tubewrap
