// A model held in memory: the body a part is bent onto. Unlike the part,
// which streams, a model is a few megabytes and is read whole, its corners
// shared by exact bits so that its facets know their neighbours.
#pragma once

#include "stl/facet.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tubewrap {

struct ModelMesh {
    // In the model's frame, in millimetres: a 3MF model's build transforms
    // and unit applied. One entry per distinct point (by exact bits).
    std::vector<Point> points;
    // Indices into `points`, counterclockwise seen from outside.
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

} // namespace tubewrap
