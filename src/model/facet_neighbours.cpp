#include "model/facet_neighbours.h"

#include <cstddef>

namespace tubewrap {

std::vector<std::uint32_t> facet_neighbours(const ModelMesh& mesh) {
    const std::size_t facets = mesh.triangles.size();
    // 1. The facets at each point, as one array in point order.
    std::vector<std::uint32_t> first(mesh.points.size() + 1, 0);
    for (const auto& triangle : mesh.triangles) {
        for (const std::uint32_t p : triangle) {
            ++first[p + 1];
        }
    }
    for (std::size_t p = 1; p < first.size(); ++p) {
        first[p] += first[p - 1];
    }
    std::vector<std::uint32_t> at_point(first.back());
    for (std::size_t t = 0; t < facets; ++t) {
        for (const std::uint32_t p : mesh.triangles[t]) {
            at_point[first[p]++] = static_cast<std::uint32_t>(t);
        }
    }
    // Each start has moved on to the next point's: back by one.
    for (std::size_t p = first.size() - 1; p > 0; --p) {
        first[p] = first[p - 1];
    }
    first[0] = 0;
    // 2. Across each edge, the one other facet at its first point that
    // also has its second; none where there are more. Each pair is found
    // once, from its first facet, and set on both sides.
    std::vector<std::uint32_t> neighbours(3 * facets, no_neighbour);
    for (std::size_t t = 0; t < facets; ++t) {
        const auto& triangle = mesh.triangles[t];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t a = triangle[k];
            const std::uint32_t b = triangle[(k + 1) % 3];
            if (a == b || neighbours[3 * t + k] != no_neighbour) {
                continue;
            }
            std::uint32_t found = no_neighbour;
            std::size_t found_edge = 0;
            int count = 0;
            for (std::uint32_t i = first[a]; i < first[a + 1]; ++i) {
                const std::uint32_t u = at_point[i];
                const auto& other = mesh.triangles[u];
                for (std::size_t j = 0; j < 3 && u != t; ++j) {
                    // The same edge, either way round.
                    const std::uint32_t c = other[j];
                    const std::uint32_t d = other[(j + 1) % 3];
                    if ((c == b && d == a) || (c == a && d == b)) {
                        found = u;
                        found_edge = j;
                        ++count;
                    }
                }
            }
            if (count == 1) {
                neighbours[3 * t + k] = found;
                neighbours[std::size_t{3} * found + found_edge] = static_cast<std::uint32_t>(t);
            }
        }
    }
    return neighbours;
}

} // namespace tubewrap
