// A memo of the wrap. A mesh gives each vertex to about six facets, and a
// flat part's vertices share their (x, z) far more often still, so the
// same wraps come round again and again; a hit costs a lookup instead of
// a sine and a cosine. The key is the exact bits of x and z, and the
// radius is fixed for the memo's life, so a hit is the uncached result by
// construction. Its size is fixed whatever the mesh, set by whoever
// provides the slots.
#pragma once

#include "geometry/tube_wrap.h"
#include "io/slot_index.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tubewrap {

// The size the command runs with: 192 KiB, so that it stays in a core's own
// cache; a larger table misses the cache on every lookup.
inline constexpr std::size_t wrap_memo_slots = std::size_t{1} << 13;

struct WrapSlot {
    std::uint64_t key = 0; // x's bits above z's
    std::uint32_t filled = 0;
    float new_x = 0.0f;
    double new_z = 0.0;
};

struct WrapMemo {
    WrapSlot* slots = nullptr;
    int slot_bits = 0; // log2 of the slot count
    float radius = 0.0f;
};

// `count` slots, a power of two, zero-filled (empty), owned by the caller.
inline WrapMemo make_wrap_memo(WrapSlot* slots, std::size_t count, float radius) {
    return WrapMemo{slots, slot_bits_of(count), radius};
}

inline std::uint64_t wrap_key(float x, float z) {
    return std::uint64_t{std::bit_cast<std::uint32_t>(x)} << 32 | std::bit_cast<std::uint32_t>(z);
}

// The slot for a key, by a multiplicative hash.
inline WrapSlot& wrap_slot(const WrapMemo& memo, std::uint64_t key) {
    const std::uint64_t mixed = (key ^ key >> 29) * 0x9e3779b97f4a7c15;
    return memo.slots[slot_index(mixed, memo.slot_bits)];
}

// Asks for the slot of (x, z) ahead of its lookup: the table is bigger
// than the fastest cache, so a lookup of a vertex seen a while ago waits
// for memory unless it was asked for early.
inline void prefetch_wrap(const WrapMemo& memo, float x, float z) {
    __builtin_prefetch(&wrap_slot(memo, wrap_key(x, z)));
}

// wrap_onto_tube(x, z, memo.radius), from the memo where it holds it.
inline WrapResult wrap_remembered(WrapMemo& memo, float x, float z) {
    const std::uint64_t key = wrap_key(x, z);
    WrapSlot& slot = wrap_slot(memo, key);
    if (slot.filled != 0 && slot.key == key) {
        return {slot.new_x, slot.new_z};
    }
    const WrapResult wrapped = wrap_onto_tube(x, z, memo.radius);
    slot = {key, 1, wrapped.x, wrapped.z};
    return wrapped;
}

} // namespace tubewrap
