#include "threemf/vertex_index.h"

#include <bit>
#include <new>

namespace tubewrap {

namespace {

constexpr std::size_t first_slot_count = 1024;
// Fewer than 2^31 vertices, as a 3MF mesh must hold.
constexpr std::uint32_t most_points = 0x7fff'ffff;

std::size_t hash_of(const std::uint32_t (&bits)[3]) {
    std::uint64_t h = bits[0] * 0x9e37'79b9'7f4a'7c15ull;
    h ^= (h >> 29) ^ bits[1] * 0xc2b2'ae3d'27d4'eb4full;
    h ^= (h >> 31) ^ bits[2] * 0x1656'67b1'9e37'79f9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

void place(IndexedPoint* slots, std::size_t mask, const IndexedPoint& point) {
    for (std::size_t i = hash_of(point.bits) & mask;; i = (i + 1) & mask) {
        if (slots[i].index == empty_index) {
            slots[i] = point;
            return;
        }
    }
}

// Twice the slots, every point placed again; false where there is no
// memory for them.
bool grow(VertexIndex& vertices) {
    const std::size_t count = vertices.slot_count == 0 ? first_slot_count : 2 * vertices.slot_count;
    std::unique_ptr<IndexedPoint[]> slots(new (std::nothrow) IndexedPoint[count]);
    if (!slots) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        slots[i].index = empty_index;
    }
    for (std::size_t i = 0; i < vertices.slot_count; ++i) {
        if (vertices.slots[i].index != empty_index) {
            place(slots.get(), count - 1, vertices.slots[i]);
        }
    }
    vertices.slots = std::move(slots);
    vertices.slot_count = count;
    return true;
}

} // namespace

IndexLookup index_of(VertexIndex& vertices, float x, float y, float z) {
    const IndexedPoint point{{std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y),
                              std::bit_cast<std::uint32_t>(z)},
                             vertices.count};
    // At most half full, so that a look-up ends in a few probes.
    if (2 * (static_cast<std::size_t>(vertices.count) + 1) > vertices.slot_count &&
        !grow(vertices)) {
        return {0, false, true};
    }
    const std::size_t mask = vertices.slot_count - 1;
    for (std::size_t i = hash_of(point.bits) & mask;; i = (i + 1) & mask) {
        IndexedPoint& slot = vertices.slots[i];
        if (slot.index == empty_index) {
            if (vertices.count >= most_points) {
                return {0, false, true};
            }
            slot = point;
            ++vertices.count;
            return {point.index, true, false};
        }
        if (slot.bits[0] == point.bits[0] && slot.bits[1] == point.bits[1] &&
            slot.bits[2] == point.bits[2]) {
            return {slot.index, false, false};
        }
    }
}

void clear_vertex_index(VertexIndex& vertices) {
    for (std::size_t i = 0; i < vertices.slot_count; ++i) {
        vertices.slots[i].index = empty_index;
    }
    vertices.count = 0;
}

} // namespace tubewrap
