// The distinct points of a mesh, each given the index of its first
// appearance: what an indexed mesh needs to write each point once. Points
// are told apart by the bits of their three floats, so the edges of a
// mesh closed by bits match by index. Memory grows with the number of
// distinct points, 16 bytes a slot at most half full: 32 to 64 bytes a
// point, besides a fixed cache of the points met last (64 KiB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tubewrap {

struct IndexedPoint {
    std::uint32_t bits[3]; // of x, y and z
    std::uint32_t index;   // empty_index marks a free slot
};

inline constexpr std::uint32_t empty_index = 0xffff'ffff;

// A power of two.
inline constexpr std::size_t recent_point_slots = 4096;

struct VertexIndex {
    std::unique_ptr<IndexedPoint[]> slots;
    std::size_t slot_count = 0; // a power of two, or 0 before the first point
    std::uint32_t count = 0;    // distinct points so far
    // The points met last, one a slot by their hash: neighbouring facets
    // share most of their points, and finding those here spares a probe
    // of the whole table, which misses the cache once it is large.
    std::unique_ptr<IndexedPoint[]> recent;
};

struct IndexLookup {
    std::uint32_t index = 0;
    bool added = false;  // first seen: the caller writes the point
    bool failed = false; // no memory for more, or 2^31 points reached
};

// The point's index, adding it where it is new.
IndexLookup index_of(VertexIndex& vertices, float x, float y, float z);

// Makes room for `more` points beyond those held, so that the slots stay
// put while they are added; false where there is no memory for them.
bool reserve_points(VertexIndex& vertices, std::size_t more);

// Asks for the slots the point's look-up reads, ahead of it: a batch of
// look-ups then waits on memory once, not once each.
void prefetch_point(const VertexIndex& vertices, float x, float y, float z);

// Forgets every point, keeping the slots for the next mesh.
void clear_vertex_index(VertexIndex& vertices);

} // namespace tubewrap
