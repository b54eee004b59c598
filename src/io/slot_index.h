// Where a hash falls in a memo of a power-of-two number of slots, for the
// memos that keep repeated work (vertex lines, wraps) in fixed memory.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace tubewrap {

// log2 of a slot count, which must be a power of two.
inline int slot_bits_of(std::size_t count) {
    assert(count > 0 && std::has_single_bit(count));
    return std::countr_zero(count);
}

// The top `bits` bits of the hash, where a multiplicative hash mixes
// best: a slot below 2^bits. In two shifts, since one of 64 (a single
// slot, bits = 0) is undefined.
inline std::size_t slot_index(std::uint64_t hash, int bits) {
    assert(bits >= 0 && bits < 64);
    return static_cast<std::size_t>((hash >> (63 - bits)) >> 1);
}

} // namespace tubewrap
