#include "stl/line_cache.h"

#include "stl/byte_words.h"
#include "stl/token_reading.h"

#include <bit>
#include <cstring>

namespace tubewrap {

namespace {

constexpr int slot_bits = std::countr_zero(line_cache_slots);
static_assert(std::size_t{1} << slot_bits == line_cache_slots);

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The word's first `count` bytes, the rest zero (none for count <= 0).
std::uint64_t low_bytes(std::uint64_t word, std::ptrdiff_t count) {
    if (count <= 0) {
        return 0;
    }
    return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

} // namespace

LineKey line_key_at(const char* line) {
    LineKey key{};
    // Every load below stays within the window: the lead, the key and one
    // 16-byte look past its last token.
    const char* p = line;
    while (is_blank(*p)) {
        if (++p - line > static_cast<std::ptrdiff_t>(line_lead_max)) {
            return key;
        }
    }
    const char* first = p;
    for (int token = 0; token < 3; ++token) {
        int size = first_byte_below_space(load_word(p));
        if (size == 8) {
            size += first_byte_below_space(load_word(p + 8));
        }
        if (size == 0 || size >= 16) {
            return key;
        }
        p += size;
        if (token == 2) {
            break;
        }
        if (!is_blank(*p)) { // a line end or a control byte: not a plain line
            return key;
        }
        while (is_blank(*p)) {
            if (++p - first > static_cast<std::ptrdiff_t>(line_key_max)) {
                return key;
            }
        }
    }
    const std::ptrdiff_t length = p - first;
    if (length > static_cast<std::ptrdiff_t>(line_key_max) || !is_whitespace(*p)) {
        return key;
    }
    for (std::size_t i = 0; i < line_key_words; ++i) {
        key.words[i] = low_bytes(load_word(first + 8 * i), length - static_cast<std::ptrdiff_t>(8 * i));
    }
    key.start = static_cast<std::size_t>(first - line);
    key.length = static_cast<std::size_t>(length);
    return key;
}

CachedLine& line_slot(LineCache& cache, const LineKey& key) {
    // Odd multipliers per word, so that equal words in different places
    // (a repeated coordinate) do not cancel.
    std::uint64_t hash = key.words[0] * 0x9e3779b97f4a7c15 + key.words[1] * 0xc2b2ae3d27d4eb4f +
                         key.words[2] * 0x165667b19e3779f9 + key.words[3] * 0xd6e8feb86659fd93 +
                         key.words[4] * 0xff51afd7ed558ccd + key.words[5] * 0xc4ceb9fe1a85ec53;
    hash ^= hash >> 29;
    return cache.lines[(hash * 0x9e3779b97f4a7c15) >> (64 - slot_bits)];
}

void store_line(CachedLine& slot, const LineKey& key, const char* text, std::size_t length) {
    std::memcpy(slot.words, key.words, sizeof slot.words);
    slot.key_length = static_cast<std::uint8_t>(key.length);
    slot.text_length = static_cast<std::uint8_t>(length);
    std::memcpy(slot.text, text, length);
}

} // namespace tubewrap
