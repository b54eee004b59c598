// Every single-precision value through the formatter, against the slow
// reference. Too long for the default run (tens of minutes on two cores):
// build and run it by hand, see the README.
#include "number/number_format.h"
#include "reference/reference_format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace tubewrap {
namespace {

struct Mismatch {
    std::uint32_t bits;
    std::string got, expected;
};

// Checks the positive patterns in [first, last) and their negatives; a
// negative's text is the positive's with a minus in front.
void check_range(std::uint32_t first, std::uint32_t last, std::atomic<std::uint64_t>& checked,
                 std::vector<Mismatch>& mismatches) {
    char text[number_text_max];
    for (std::uint32_t bits = first; bits < last; ++bits) {
        float value = std::bit_cast<float>(bits);
        std::string expected = reference::reference_format(value);
        std::string got(text, format_number(text, value));
        std::string negative_expected = value == 0 ? expected : "-" + expected;
        std::string negative_got(text, format_number(text, -value));
        if (got != expected && mismatches.size() < 20) {
            mismatches.push_back({bits, got, expected});
        }
        if (negative_got != negative_expected && mismatches.size() < 20) {
            mismatches.push_back({bits | 0x80000000u, negative_got, negative_expected});
        }
    }
    checked += last - first;
}

TEST(AllFloats, FormatLikeTheReference) {
    constexpr std::uint32_t infinity_bits = 0x7f800000; // the first non-finite pattern
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::uint64_t> checked{0};
    std::vector<std::vector<Mismatch>> found(threads);
    std::vector<std::thread> workers;
    // Interleaved blocks keep the threads' loads even across exponents.
    constexpr std::uint32_t block = 1u << 20;
    std::atomic<std::uint32_t> next_block{0};
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (;;) {
                std::uint32_t first = next_block.fetch_add(1) * block;
                if (first >= infinity_bits) {
                    return;
                }
                check_range(first, first + block, checked, found[t]);
            }
        });
    }
    std::thread progress([&] {
        while (next_block.load() * std::uint64_t{block} < infinity_bits) {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            std::printf("  %.1f%% of the positive patterns\n",
                        100.0 * static_cast<double>(checked.load()) / infinity_bits);
            std::fflush(stdout);
        }
    });
    for (std::thread& worker : workers) {
        worker.join();
    }
    progress.join();
    for (const auto& list : found) {
        for (const Mismatch& m : list) {
            ADD_FAILURE() << "bits " << std::hex << m.bits << ": got " << m.got << ", expected "
                          << m.expected;
        }
    }
}

} // namespace
} // namespace tubewrap
