// A memo of the wrap's angle. The sine and cosine are nearly all of a
// wrap's cost and depend on x alone, and a part has few distinct x: a grid
// or an extruded profile repeats each x on many vertices of every height.
// A hit leaves a multiply-add per coordinate. The key is the exact bits of
// x and the radius is fixed for the memo's life, so a hit is the uncached
// result by construction. Its size is fixed whatever the mesh, set by
// whoever provides the slots.
#pragma once

#include "geometry/tube_wrap.h"
#include "io/slot_index.h"
#include "platform/compiler.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tubewrap {

// The size the command runs with: 192 KiB, so that it stays in a core's own
// cache.
inline constexpr std::size_t x_angle_memo_slots = std::size_t{1} << 13;

struct XAngleSlot {
    std::uint64_t key = 0; // x's bits, with bit 32 set once filled
    TubeAngle angle{};
};

struct XAngleMemo {
    XAngleSlot* slots = nullptr;
    int slot_bits = 0; // log2 of the slot count
    float radius = 0.0f;
};

// `count` slots, a power of two, zero-filled (empty), owned by the caller.
inline XAngleMemo make_x_angle_memo(XAngleSlot* slots, std::size_t count, float radius) {
    return XAngleMemo{slots, slot_bits_of(count), radius};
}

inline std::uint64_t wrap_key(float x) {
    return std::uint64_t{1} << 32 | std::bit_cast<std::uint32_t>(x);
}

// The slot for a key, by a multiplicative hash.
inline XAngleSlot& wrap_slot(const XAngleMemo& memo, std::uint64_t key) {
    const std::uint64_t mixed = key * 0x9e3779b97f4a7c15;
    return memo.slots[slot_index(mixed, memo.slot_bits)];
}

// Asks for the slot of x ahead of its lookup: the table is bigger than
// the fastest cache, so a lookup of an x seen a while ago waits for memory
// unless it was asked for early.
inline void prefetch_wrap(const XAngleMemo& memo, float x) {
    prefetch(&wrap_slot(memo, wrap_key(x)));
}

// wrap_onto_tube(x, z, memo.radius), from the memo where it holds it.
inline WrapResult wrap_remembered(XAngleMemo& memo, float x, float z) {
    const std::uint64_t key = wrap_key(x);
    XAngleSlot& slot = wrap_slot(memo, key);
    if (slot.key != key) {
        slot = {key, tube_angle(x, memo.radius)};
    }
    return place_on_tube(slot.angle, z, memo.radius);
}

} // namespace tubewrap
