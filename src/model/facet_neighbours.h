// Which facets meet across each edge of a welded mesh: the facet on the
// other side of edge k (from corner k to corner k + 1) of each facet, or
// none where the edge is open or more than two facets share it. Found
// through each point's facets (a count, then a fill: flat arrays, linear
// in the mesh).
#pragma once

#include "model/model_mesh.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tubewrap {

inline constexpr std::uint32_t no_neighbour = 0xFFFFFFFFu;

// Three a facet: neighbours[3 * t + k] across edge k of facet t.
std::vector<std::uint32_t> facet_neighbours(const ModelMesh& mesh);

} // namespace tubewrap
