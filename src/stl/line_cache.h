// A memo of vertex lines. A mesh writes each vertex in about six facets,
// so the same lines come round again and again; a hit writes the stored
// text instead of reading, bending and formatting three numbers.
//
// The key is the window of bytes where the line's reading starts (the
// whitespace before its keyword). Reading a line is a function of the
// bytes it takes and of the whitespace byte that ends it, and a line is
// kept only when both lie inside the window; so a window equal to a kept
// one reads the same, and hits are the uncached result by construction.
// The radius is fixed for the run. The table has a fixed size whatever
// the mesh, set by whoever provides its slots (a single slot makes every
// line collide, which is how the tests check the key word by word).
#pragma once

#include "stl/byte_words.h"
#include "stl/facet_text.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tubewrap {

// The size the tool runs with: 1 MiB.
inline constexpr std::size_t line_cache_slots = 8192;
inline constexpr std::size_t line_window_words = 7;
inline constexpr std::size_t line_window_size = 8 * line_window_words;
// A whole written vertex line.
inline constexpr std::size_t line_text_max = number_line_room;
static_assert(line_text_max == 64, "a hit copies the text as 64 bytes");

struct LineWindow {
    std::uint64_t words[line_window_words] = {};
};

struct alignas(64) CachedLine {
    LineWindow window;
    std::uint8_t taken = 0; // bytes the reading took; 0 marks an empty slot
    std::uint8_t line_ends = 0;
    std::uint8_t text_length = 0;
    char text[line_text_max] = {}; // a hit copies all of it, so all is defined
};

// A view of slots owned elsewhere; their count is a power of two.
struct LineCache {
    CachedLine* slots = nullptr;
    int slot_bits = 0; // log2 of the slot count
};

// `count` must be a power of two.
inline LineCache make_line_cache(CachedLine* slots, std::size_t count) {
    assert(count > 0 && std::has_single_bit(count));
    return LineCache{slots, std::countr_zero(count)};
}

// The window at p; line_window_size bytes must be readable there.
inline LineWindow line_window_at(const char* p) {
    LineWindow window;
    for (std::size_t i = 0; i < line_window_words; ++i) {
        window.words[i] = load_word(p + 8 * i);
    }
    return window;
}

inline CachedLine& line_slot(LineCache& cache, const LineWindow& window) {
    // An odd multiplier per word, so that equal words in different places
    // (a repeated coordinate) do not cancel.
    constexpr std::uint64_t multipliers[line_window_words] = {
        0x9e3779b97f4a7c15, 0xc2b2ae3d27d4eb4f, 0x165667b19e3779f9, 0xd6e8feb86659fd93,
        0xff51afd7ed558ccd, 0xc4ceb9fe1a85ec53, 0x94d049bb133111eb};
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < line_window_words; ++i) {
        hash += window.words[i] * multipliers[i];
    }
    hash ^= hash >> 31;
    // The top slot_bits bits; in two shifts, since one of 64 is undefined.
    const std::uint64_t mixed = hash * 0x9e3779b97f4a7c15;
    return cache.slots[(mixed >> (63 - cache.slot_bits)) >> 1];
}

inline bool line_slot_holds(const CachedLine& slot, const LineWindow& window) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < line_window_words; ++i) {
        differ |= slot.window.words[i] ^ window.words[i];
    }
    return differ == 0 && slot.taken != 0;
}

// Keeps a line whose reading took `taken` bytes of the window, the byte
// that ended it being inside the window too; a longer one is not kept.
inline void store_line(CachedLine& slot, const LineWindow& window, std::size_t taken,
                       long long line_ends, const char* text, std::size_t length) {
    if (taken + 1 > line_window_size || length > line_text_max) {
        return;
    }
    slot.window = window;
    slot.taken = static_cast<std::uint8_t>(taken);
    slot.line_ends = static_cast<std::uint8_t>(line_ends);
    slot.text_length = static_cast<std::uint8_t>(length);
    std::memcpy(slot.text, text, length);
}

} // namespace tubewrap
