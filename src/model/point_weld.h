// Corners shared by exact bits: each distinct point once, the facets as
// indices into them, so that facets that share a corner know it. A flat
// open-addressing table of indices, grown by doubling, so the weld costs
// a hash and a compare or two a corner and no allocation per facet.
#pragma once

#include "model/model_mesh.h"

#include <cstdint>
#include <vector>

namespace tubewrap {

struct PointWeld {
    ModelMesh* mesh = nullptr;
    std::vector<std::uint32_t> slots; // index + 1 into mesh->points; 0: empty
};

// Starts over `mesh`, whose points and triangles it fills; room for about
// `expected_points` before the table grows.
void start_point_weld(PointWeld& weld, ModelMesh& mesh, std::size_t expected_points);

// The index of `point` in the mesh, added where new. -0 is taken as 0, the
// one pair of bit patterns that are the same point.
std::uint32_t weld_point(PointWeld& weld, Point point);

} // namespace tubewrap
