#include "sine_cosine/two_over_pi_bits.h"

#include "reference/sine_cosine_reference.h"
#include "sine_cosine/sine_tables.h"
#include "sine_cosine/trig_arguments.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace tubewrap {
namespace {

// Bit i of 2/pi (worth 2^-i), one at a time from the reference's words.
int reference_bit(const std::vector<std::uint32_t>& words, int i) {
    if (i < 1) {
        return 0;
    }
    const int index = (i - 1) / 32;
    return static_cast<int>(words[static_cast<std::size_t>(index)] >> (31 - (i - 1) % 32) & 1u);
}

TEST(TwoOverPiWindow, HoldsTheBitsFromTheFirstOneAskedFor) {
    const std::vector<std::uint32_t> words =
        reference::two_over_pi_fraction_words(sine_tables::two_over_pi_word_count);
    const int last_bit = 32 * (sine_tables::two_over_pi_word_count - 1);
    for (int first : {-128, -100, -33, -32, -31, -1, 0, 1, 2, 17, 31, 32, 33, 64, 500, 940, 1000}) {
        for (int count : {1, 2, 7, 40}) {
            if (first + 32 * count - 1 > last_bit) {
                continue;
            }
            std::uint32_t window[two_over_pi_window_max_words];
            two_over_pi_window(first, count, window);
            for (int b = 0; b < 32 * count; ++b) {
                const auto got = static_cast<int>(window[b / 32] >> (31 - b % 32) & 1u);
                ASSERT_EQ(got, reference_bit(words, first + b))
                    << "first " << first << " count " << count << " bit " << b;
            }
        }
    }
}

// (window * m) mod 2^(32 words) by shifting and adding, one bit of m at a
// time.
std::vector<std::uint32_t> shift_and_add(const std::uint32_t* window, int words, std::uint64_t m) {
    std::vector<std::uint32_t> sum(static_cast<std::size_t>(words), 0);
    std::vector<std::uint32_t> addend(window, window + words);
    for (int bit = 0; bit < 53; ++bit) {
        if ((m >> bit & 1u) != 0) {
            std::uint32_t carry = 0;
            for (int i = words - 1; i >= 0; --i) {
                const auto k = static_cast<std::size_t>(i);
                const std::uint32_t s = sum[k] + addend[k];
                const std::uint32_t carry_out = (s < sum[k] ? 1u : 0u);
                sum[k] = s + carry;
                carry = carry_out + (sum[k] < s ? 1u : 0u);
            }
        }
        // addend *= 2, dropping what leaves the top word.
        for (int i = 0; i < words; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const std::uint32_t low = i + 1 < words ? addend[k + 1] >> 31 : 0;
            addend[k] = addend[k] << 1 | low;
        }
    }
    return sum;
}

TEST(MultiplyWindow, IsTheProductModuloTheWindowsSize) {
    trig_test::Random random(81);
    for (int i = 0; i < 2000; ++i) {
        const int words = 1 + static_cast<int>(random() % two_over_pi_window_max_words);
        std::uint32_t window[two_over_pi_window_max_words];
        for (int w = 0; w < words; ++w) {
            window[w] = static_cast<std::uint32_t>(random());
        }
        // Extremes too: all ones, and the largest mantissa.
        if (i < 10) {
            for (int w = 0; w < words; ++w) {
                window[w] = 0xffffffffu;
            }
        }
        const std::uint64_t m = i < 20 ? (std::uint64_t{1} << 53) - 1 : random() >> 11;
        std::uint32_t product[two_over_pi_window_max_words];
        multiply_window(window, words, m, product);
        const std::vector<std::uint32_t> expected = shift_and_add(window, words, m);
        for (int w = 0; w < words; ++w) {
            ASSERT_EQ(product[w], expected[static_cast<std::size_t>(w)]) << i << " word " << w;
        }
    }
}

} // namespace
} // namespace tubewrap
