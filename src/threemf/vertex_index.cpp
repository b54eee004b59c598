/*
 * Maps each distinct point, told apart by the bit patterns of its floats, to the index of its
 * first appearance. The points sit in an open-addressing table with linear probing, whose slot
 * count is a power of two. index_of first checks a direct-mapped cache of recent hits, then grows
 * the table so it stays at most half full. It then probes the table and adds the point with the
 * next index where it meets a free slot. grow allocates the cache with the first table, so a
 * nonzero slot_count means the cache exists.
 */
#include "threemf/vertex_index.h"

#include "platform/compiler.h"

#include <bit>
#include <new>

namespace tubewrap {

namespace {

// A power of two, as is each doubled count, so that hash & (slot_count - 1) picks a slot.
constexpr std::size_t first_slot_count = 1024;
// Fewer than 2^31 vertices, as a 3MF mesh must hold.
constexpr std::uint32_t most_points = 0x7fff'ffff;

std::size_t hash_of(const std::uint32_t (&bits)[3]) {
    std::uint64_t h = bits[0] * 0x9e37'79b9'7f4a'7c15ull;
    h ^= (h >> 29) ^ bits[1] * 0xc2b2'ae3d'27d4'eb4full;
    h ^= (h >> 31) ^ bits[2] * 0x1656'67b1'9e37'79f9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

// Compares bits, not values: 0.0 and -0.0 are different points.
bool same_point(const IndexedPoint& a, const IndexedPoint& b) {
    return a.bits[0] == b.bits[0] && a.bits[1] == b.bits[1] && a.bits[2] == b.bits[2];
}

void clear_recent(IndexedPoint* recent) {
    for (std::size_t i = 0; i < recent_point_slots; ++i) {
        recent[i].index = empty_index;
    }
}

// Makes no duplicate check, since grow passes only points that are already distinct. It needs a
// free slot to stop, which the half-full rule keeps.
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
    // The cache comes with the first table. Where it cannot be allocated, the new slots are freed
    // and the old table stays as it was.
    if (vertices.recent == nullptr) {
        vertices.recent.reset(new (std::nothrow) IndexedPoint[recent_point_slots]);
        if (!vertices.recent) {
            return false;
        }
        clear_recent(vertices.recent.get());
    }
    vertices.slots = std::move(slots);
    vertices.slot_count = count;
    return true;
}

} // namespace

IndexLookup index_of(VertexIndex& vertices, float x, float y, float z) {
    // The index is count, the one the point gets if it is new.
    const IndexedPoint point{{std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y),
                              std::bit_cast<std::uint32_t>(z)},
                             vertices.count};
    const std::size_t hash = hash_of(point.bits);
    // The cache is null before the first grow, when the table is empty too.
    if (vertices.recent != nullptr) {
        const IndexedPoint& met = vertices.recent[hash & (recent_point_slots - 1)];
        if (met.index != empty_index && same_point(met, point)) {
            return {met.index, false, false};
        }
    }
    // At most half full, so that a look-up ends in a few probes.
    if (2 * (static_cast<std::size_t>(vertices.count) + 1) > vertices.slot_count &&
        !grow(vertices)) {
        return {0, false, true};
    }
    const std::size_t mask = vertices.slot_count - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        IndexedPoint& slot = vertices.slots[i];
        const bool added = slot.index == empty_index;
        if (added) {
            // The limit is checked only when adding, so points already held are still found.
            if (vertices.count >= most_points) {
                return {0, false, true};
            }
            slot = point;
            ++vertices.count;
        } else if (!same_point(slot, point)) {
            continue;
        }
        // The cache exists here because slot_count is nonzero. A hit overwrites whichever point
        // shared its cache slot.
        vertices.recent[hash & (recent_point_slots - 1)] = slot;
        return {slot.index, added, false};
    }
}

bool reserve_points(VertexIndex& vertices, std::size_t more) {
    // With count 0 and more 600: 1200 > 0 gives 1024 slots, then 1200 > 1024 gives 2048, and the
    // next 600 index_of calls never grow.
    while (2 * (static_cast<std::size_t>(vertices.count) + more) > vertices.slot_count) {
        if (!grow(vertices)) {
            return false;
        }
    }
    return true;
}

void prefetch_point(const VertexIndex& vertices, float x, float y, float z) {
    // Before the first point neither the table nor the cache exists; after it, both do.
    if (vertices.slot_count == 0) {
        return;
    }
    const std::uint32_t bits[3] = {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y),
                                   std::bit_cast<std::uint32_t>(z)};
    const std::size_t hash = hash_of(bits);
    prefetch(&vertices.recent[hash & (recent_point_slots - 1)]);
    prefetch(&vertices.slots[hash & (vertices.slot_count - 1)]);
}

void clear_vertex_index(VertexIndex& vertices) {
    // The cache is cleared too, or its entries would hand the last mesh's indexes to matching
    // points of the next.
    for (std::size_t i = 0; i < vertices.slot_count; ++i) {
        vertices.slots[i].index = empty_index;
    }
    if (vertices.recent != nullptr) {
        clear_recent(vertices.recent.get());
    }
    vertices.count = 0;
}

} // namespace tubewrap
