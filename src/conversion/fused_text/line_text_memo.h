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

#include "io/byte_words.h"
#include "io/slot_index.h"
#include "stl/ascii/facet_text.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tubewrap {

// The size the tool runs with: 1 MiB.
inline constexpr std::size_t line_text_memo_slots = 8192;
inline constexpr std::size_t line_window_words = 7;
inline constexpr std::size_t line_window_size = 8 * line_window_words;
// The part of a vertex line after its fixed head, which is not kept.
inline constexpr std::size_t line_text_tail_max = number_line_room - vertex_line_head.size();
// A hit copies this many bytes of the tail, whatever its length.
inline constexpr std::size_t line_text_tail_copy = line_text_tail_max;
static_assert(line_text_tail_copy >= line_text_tail_max);

struct LineWindow {
    std::uint64_t words[line_window_words] = {};
};

struct alignas(64) LineTextSlot {
    LineWindow window;
    std::uint8_t taken = 0; // bytes the reading took; 0 marks an empty slot
    std::uint8_t line_ends = 0;
    std::uint8_t tail_length = 0;
    char tail[line_text_tail_copy] = {}; // a hit copies all of it, so all is defined
    float corner[3] = {}; // the bent vertex as stored in floats, for a computed normal
    // The vertex's x and z as read (its y is the corner's), for the cut
    // planes and the survey.
    float x = 0.0f, z = 0.0f;
};
static_assert(sizeof(LineTextSlot) == 128, "two cache lines a slot");

// A view of slots owned elsewhere; their count is a power of two.
struct LineTextMemo {
    LineTextSlot* slots = nullptr;
    int slot_bits = 0; // log2 of the slot count
};

// `count` must be a power of two.
inline LineTextMemo make_line_text_memo(LineTextSlot* slots, std::size_t count) {
    return LineTextMemo{slots, slot_bits_of(count)};
}

// The window at p; line_window_size bytes must be readable there.
inline LineWindow line_window_at(const char* p) {
    LineWindow window;
    for (std::size_t i = 0; i < line_window_words; ++i) {
        window.words[i] = load_word(p + 8 * i);
    }
    return window;
}

// The window's slot in a table of 2^bits.
inline std::size_t line_window_slot(const LineWindow& window, int bits) {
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
    const std::uint64_t mixed = hash * 0x9e3779b97f4a7c15;
    return slot_index(mixed, bits);
}

inline bool same_window(const LineWindow& a, const LineWindow& b) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < line_window_words; ++i) {
        differ |= a.words[i] ^ b.words[i];
    }
    return differ == 0;
}

inline LineTextSlot& line_slot(LineTextMemo& cache, const LineWindow& window) {
    return cache.slots[line_window_slot(window, cache.slot_bits)];
}

inline bool line_slot_holds(const LineTextSlot& slot, const LineWindow& window) {
    return same_window(slot.window, window) && slot.taken != 0;
}

// Keeps a line whose reading took `taken` bytes of the window, the byte
// that ended it being inside the window too; a longer one is not kept.
// `text` is the whole written line, head included.
inline void store_line(LineTextSlot& slot, const LineWindow& window, std::size_t taken,
                       long long line_ends, const char* text, std::size_t length,
                       const float (&corner)[3], float x, float z) {
    const std::size_t head = vertex_line_head.size();
    if (taken + 1 > line_window_size || length > number_line_room || length < head) {
        return;
    }
    slot.window = window;
    slot.taken = static_cast<std::uint8_t>(taken);
    slot.line_ends = static_cast<std::uint8_t>(line_ends);
    slot.tail_length = static_cast<std::uint8_t>(length - head);
    std::memcpy(slot.corner, corner, sizeof corner);
    slot.x = x;
    slot.z = z;
    std::memcpy(slot.tail, text + head, length - head);
}

} // namespace tubewrap
