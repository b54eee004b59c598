#include "sine_cosine/two_over_pi_bits.h"

#include "sine_cosine/sine_tables.h"

#include <cassert>
#include <cstdint>

namespace tubewrap {

namespace {

// Word `index` of the bit stream of 2/pi, with the zero words before it.
std::uint64_t stream_word(int index) {
    assert(index < sine_tables::two_over_pi_word_count);
    return index < 0 ? 0 : sine_tables::two_over_pi_words[index];
}

} // namespace

void two_over_pi_window(int first_bit, int words, std::uint32_t* window) {
    // The last word read is the one after the last bit's, hence the margin.
    assert(first_bit >= -128 && words >= 1);
    assert(first_bit + 32 * words - 1 <= 32 * (sine_tables::two_over_pi_word_count - 1));
    for (int w = 0; w < words; ++w) {
        // Position in the stream, whose first bit is bit 1, moved up by
        // five words so that the division floors for positions before it.
        const int position = first_bit + 32 * w - 1 + 160;
        const int index = position / 32 - 5;
        const int shift = position % 32;
        const std::uint64_t pair = stream_word(index) << 32 | stream_word(index + 1);
        window[w] = static_cast<std::uint32_t>((pair << shift) >> 32);
    }
}

void multiply_window(const std::uint32_t* window, int words, std::uint64_t mantissa,
                     std::uint32_t* product) {
    assert(words >= 1 && words <= two_over_pi_window_max_words);
    assert(mantissa < std::uint64_t{1} << 53);
    const std::uint64_t halves[2] = {mantissa & 0xffffffffu, mantissa >> 32};
    // Least significant word first while the carries run; each step is at
    // most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
    std::uint32_t sum[two_over_pi_window_max_words + 2] = {};
    for (int h = 0; h < 2; ++h) {
        std::uint64_t carry = 0;
        for (int j = 0; j < words; ++j) {
            const std::uint64_t step =
                std::uint64_t{window[words - 1 - j]} * halves[h] + sum[j + h] + carry;
            sum[j + h] = static_cast<std::uint32_t>(step);
            carry = step >> 32;
        }
        sum[words + h] = static_cast<std::uint32_t>(carry);
    }
    for (int j = 0; j < words; ++j) {
        product[words - 1 - j] = sum[j];
    }
}

} // namespace tubewrap
