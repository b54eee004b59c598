// A memo of written vertex lines for the text writer. The line is a
// function of the bent vertex alone, so the key is its exact bits (x, y
// as floats, z as the double the text is written from), and a hit is the
// uncached text by construction. Each vertex comes round in about six
// facets; a hit copies the stored text instead of formatting three
// numbers. Its size is fixed whatever the mesh, set by whoever provides
// the slots.
#pragma once

#include "io/slot_index.h"
#include "stl/ascii/facet_text.h"
#include "stl/facet.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tubewrap {

// The size the command runs with: 1.25 MiB.
inline constexpr std::size_t point_text_memo_slots = std::size_t{1} << 14;
// The part of a line after its fixed head, and what a hit copies of it.
inline constexpr std::size_t point_text_tail_max = number_line_room - vertex_line_head.size();
inline constexpr std::size_t point_text_tail_copy = 56;
static_assert(point_text_tail_copy >= point_text_tail_max);

struct PointTextSlot {
    std::uint64_t xy = 0, z = 0;
    std::uint8_t tail_length = 0; // 0 marks an empty slot
    char tail[63] = {};
};
static_assert(sizeof(PointTextSlot) == 80 &&
              offsetof(PointTextSlot, tail) + point_text_tail_copy <= 80);

struct PointTextMemo {
    PointTextSlot* slots = nullptr;
    int slot_bits = 0; // log2 of the slot count
};

// `count` slots, a power of two, zero-filled (empty), owned by the caller.
inline PointTextMemo make_point_text_memo(PointTextSlot* slots, std::size_t count) {
    return PointTextMemo{slots, slot_bits_of(count)};
}

inline PointTextSlot& point_text_slot(const PointTextMemo& memo, std::uint64_t xy,
                                      std::uint64_t z) {
    const std::uint64_t mixed = (xy * 0x9e3779b97f4a7c15) ^ (z * 0xc2b2ae3d27d4eb4f);
    const std::uint64_t hash = (mixed ^ mixed >> 29) * 0x165667b19e3779f9;
    return memo.slots[slot_index(hash, memo.slot_bits)];
}

// Writes the vertex line at `out`, from the memo where it holds it; may
// write up to point_text_tail_copy bytes past the head whatever the line's
// length. Returns one past the line.
inline char* write_point_text_remembered(char* out, PointTextMemo& memo, const BentPoint& v) {
    const std::uint64_t xy =
        std::uint64_t{std::bit_cast<std::uint32_t>(v.x)} << 32 | std::bit_cast<std::uint32_t>(v.y);
    const std::uint64_t z = std::bit_cast<std::uint64_t>(v.z);
    PointTextSlot& slot = point_text_slot(memo, xy, z);
    if (slot.tail_length != 0 && slot.xy == xy && slot.z == z) {
        char* const tail = write_fixed(out, vertex_line_head);
        std::memcpy(tail, slot.tail, point_text_tail_copy);
        return tail + slot.tail_length;
    }
    char* const end = write_number_line(out, vertex_line_head, v.x, v.y, v.z);
    const char* tail = out + vertex_line_head.size();
    slot.xy = xy;
    slot.z = z;
    slot.tail_length = static_cast<std::uint8_t>(end - tail);
    std::memcpy(slot.tail, tail, static_cast<std::size_t>(end - tail));
    return end;
}

} // namespace tubewrap
