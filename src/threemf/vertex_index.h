// The distinct points of a mesh, each given the index of its first
// appearance: what an indexed mesh needs to write each point once. Points
// are told apart by the bits of their three floats, so the edges of a
// mesh closed by bits match by index. Memory grows with the number of
// distinct points, 16 bytes a slot at most half full: 32 to 64 bytes a
// point.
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

struct VertexIndex {
    std::unique_ptr<IndexedPoint[]> slots;
    std::size_t slot_count = 0; // a power of two, or 0 before the first point
    std::uint32_t count = 0;    // distinct points so far
};

struct IndexLookup {
    std::uint32_t index = 0;
    bool added = false;  // first seen: the caller writes the point
    bool failed = false; // no memory for more, or 2^31 points reached
};

// The point's index, adding it where it is new.
IndexLookup index_of(VertexIndex& vertices, float x, float y, float z);

// Forgets every point, keeping the slots for the next mesh.
void clear_vertex_index(VertexIndex& vertices);

} // namespace tubewrap
