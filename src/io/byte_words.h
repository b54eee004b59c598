// Eight bytes at a time: digit runs and token ends found and converted in
// one 64-bit word instead of byte by byte. Bytes are taken in memory order,
// so the word is little-endian.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tubewrap {

static_assert(std::endian::native == std::endian::little, "words are read little-endian");

inline std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// How many of the word's bytes, from the first, are ASCII digits (0 to 8).
// Subtracting '0' and adding 0x76 set the top bit of a non-digit byte; a
// borrow or carry only ever runs into later bytes, so the first flagged
// byte is exact.
inline int leading_digit_count(std::uint64_t word) {
    std::uint64_t offsets = word - 0x3030303030303030;
    std::uint64_t flags = (offsets | (offsets + 0x7676767676767676)) & 0x8080808080808080;
    return flags == 0 ? 8 : std::countr_zero(flags) / 8;
}

// The value of the word's first `count` bytes (1 to 8), all digits: moved
// to the end of the word behind zeros, then combined in pairs, fours and
// the whole eight.
inline std::uint64_t leading_digits_value(std::uint64_t word, int count) {
    std::uint64_t digits = (word - 0x3030303030303030) << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);
    return (((digits & 0x000000ff000000ff) * (100 + (1000000ull << 32))) +
            (((digits >> 16) & 0x000000ff000000ff) * (1 + (10000ull << 32)))) >>
           32;
}

// Index of the first byte that is a space or a control character (below
// 0x21, or 0x7F), or 8 if there is none. Each of the two tests is exact
// for its first flagged byte, as above, so their union is exact too.
inline int first_space_or_control_byte(std::uint64_t word) {
    const std::uint64_t below = (word - 0x2121212121212121) & ~word;
    const std::uint64_t deletes = word ^ 0x7f7f7f7f7f7f7f7f; // a zero byte where 0x7F was
    const std::uint64_t is_delete = (deletes - 0x0101010101010101) & ~deletes;
    const std::uint64_t flags = (below | is_delete) & 0x8080808080808080;
    return flags == 0 ? 8 : std::countr_zero(flags) / 8;
}

} // namespace tubewrap
