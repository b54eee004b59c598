// A memo of vertex lines for the passes that only read facets (the
// survey, the extent): a line seen before gives the same three floats, so
// a hit takes them instead of reading three numbers again.
//
// Keyed as the conversion's memo is (see line_text_memo.h): by the window
// of bytes where the line's reading starts, a line being kept only when
// the bytes it takes and the whitespace that ends it lie inside the
// window; so a hit is the uncached reading by construction. What a line
// reads as depends on its bytes alone, so one memo serves every pass over
// the same input. Fixed in size, set by whoever provides its slots.
#pragma once

#include "io/slot_index.h"
#include "stl/facet.h"

#include "conversion/fused_text/line_text_memo.h"

#include <cstddef>
#include <cstdint>

namespace tubewrap {

// The size the tool runs with: 576 KiB.
inline constexpr std::size_t line_point_memo_slots = 8192;

struct LinePointSlot {
    LineWindow window;
    std::uint8_t taken = 0; // bytes the reading took; 0 marks an empty slot
    std::uint8_t line_ends = 0;
    Point point{}; // as read
};

// A view of slots owned elsewhere; their count is a power of two.
struct LinePointMemo {
    LinePointSlot* slots = nullptr;
    int slot_bits = 0; // log2 of the slot count
};

// `count` must be a power of two.
inline LinePointMemo make_line_point_memo(LinePointSlot* slots, std::size_t count) {
    return LinePointMemo{slots, slot_bits_of(count)};
}

inline LinePointSlot& line_slot(LinePointMemo& memo, const LineWindow& window) {
    return memo.slots[line_window_slot(window, memo.slot_bits)];
}

inline bool point_slot_holds(const LinePointSlot& slot, const LineWindow& window) {
    return same_window(slot.window, window) && slot.taken != 0;
}

// Keeps a line whose reading took `taken` bytes of the window, the byte
// that ended it being inside the window too; a longer one is not kept.
inline void store_line_point(LinePointSlot& slot, const LineWindow& window, std::size_t taken,
                             long long line_ends, const Point& point) {
    if (taken + 1 > line_window_size) {
        return;
    }
    slot.window = window;
    slot.taken = static_cast<std::uint8_t>(taken);
    slot.line_ends = static_cast<std::uint8_t>(line_ends);
    slot.point = point;
}

} // namespace tubewrap
