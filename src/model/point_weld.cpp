/*
 * Gives each distinct point one index by its exact bits, in an open-addressing table with linear
 * probing. start_point_weld sizes the table as a power of two at least twice the expected points,
 * so a mask can stand for a modulo. weld_point probes from the hash until it finds an empty slot
 * or a point with the same bits, and appends new points to the mesh. Once the points pass half the
 * slots, the table doubles and every point is placed again.
 */
#include "model/point_weld.h"

#include <bit>

namespace tubewrap {

namespace {

struct PointBits {
    std::uint32_t x, y, z;
};

PointBits bits_of(const Point& point) {
    return {std::bit_cast<std::uint32_t>(point.x), std::bit_cast<std::uint32_t>(point.y),
            std::bit_cast<std::uint32_t>(point.z)};
}

std::uint64_t hash_of(const PointBits& b) {
    // Each word spread by an odd multiplier, then folded: neighbouring
    // coordinates land far apart.
    std::uint64_t h = b.x * 0x9E3779B97F4A7C15ULL;
    h ^= (h >> 29) ^ (b.y * 0xC2B2AE3D27D4EB4FULL);
    h ^= (h >> 31) ^ (b.z * 0x165667B19E3779F9ULL);
    return h ^ (h >> 32);
}

bool same_bits(const Point& a, const PointBits& b) {
    const PointBits bits = bits_of(a);
    return bits.x == b.x && bits.y == b.y && bits.z == b.z;
}

// Probes from the hash, wrapping by the mask, to the first empty slot. No duplicate check is made,
// so this is called only for points not yet in the table.
void place(std::vector<std::uint32_t>& slots, const PointBits& bits, std::uint32_t entry) {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash_of(bits) & mask;
    while (slots[at] != 0) {
        at = (at + 1) & mask;
    }
    slots[at] = entry;
}

// Twice the slots, every point placed again: the table stays at most half full.
void grow(PointWeld& weld) {
    std::vector<std::uint32_t> larger(weld.slots.size() * 2, 0);
    const std::vector<Point>& points = weld.mesh->points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        place(larger, bits_of(points[i]), static_cast<std::uint32_t>(i + 1));
    }
    weld.slots.swap(larger);
}

} // namespace

void start_point_weld(PointWeld& weld, ModelMesh& mesh, std::size_t expected_points) {
    weld.mesh = &mesh;
    std::size_t size = 1024;
    // For 3000 expected points, the size doubles from 1024 to 8192, the first size at least 6000.
    while (size < expected_points * 2) {
        size *= 2;
    }
    weld.slots.assign(size, 0);
    mesh.points.reserve(expected_points);
}

std::uint32_t weld_point(PointWeld& weld, Point point) {
    // x + 0 is x for every float but -0, which becomes +0.
    point = {point.x + 0.0f, point.y + 0.0f, point.z + 0.0f};
    const PointBits bits = bits_of(point);
    std::vector<Point>& points = weld.mesh->points;
    const std::size_t mask = weld.slots.size() - 1;
    // Nothing is ever removed from the table, so a point not met before the first empty slot is
    // new.
    for (std::size_t at = hash_of(bits) & mask;; at = (at + 1) & mask) {
        const std::uint32_t entry = weld.slots[at];
        if (entry == 0) {
            break;
        }
        if (same_bits(points[entry - 1], bits)) {
            return entry - 1;
        }
    }
    points.push_back(point);
    const auto index = static_cast<std::uint32_t>(points.size() - 1);
    // With 1024 slots, the 513th point makes 1026 > 1024 and the table grows to 2048. grow places
    // this point with the rest, since it is already in `points`.
    if (points.size() * 2 > weld.slots.size()) {
        grow(weld);
    } else {
        place(weld.slots, bits, index + 1);
    }
    return index;
}

} // namespace tubewrap
