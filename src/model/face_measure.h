// What a round face covers, once its axis is known: its length and middle
// along the axis, the angles its facets cover about it, how far its facets
// come inside the circle through its corners, and which side they face.
#pragma once

#include "model/model_mesh.h"
#include "model/round_face.h"

#include <cstdint>
#include <vector>

namespace tubewrap {

// The axis a face is measured about: a point on it and its direction
// (unit), with `zero` the unit vector square to it where angles start and
// `quarter` a quarter turn on from it.
struct FaceAxis {
    Vector3 point;
    Vector3 direction;
    Vector3 zero;
    Vector3 quarter;
};

// The direction as a face's is written: towards +z for a face that stands
// (within 45 degrees of z), otherwise with x > 0 (y > 0 where x is 0); and
// its zero, -y for a standing face and +z otherwise, made square to it.
FaceAxis oriented_axis(const Vector3& point, const Vector3& direction);

// Fills the face's middle, direction, zero, length, angles, side, area
// and facet count from `facets` of `mesh` about `axis`. `angle_at` is
// room for an angle a point, reused from face to face.
void measure_face(const ModelMesh& mesh, const std::vector<std::uint32_t>& facets,
                  const FaceAxis& axis, RoundFace& face, std::vector<double>& angle_at);

// The least distance of the facet from the axis: of its outline seen
// along the axis from the axis' point.
double facet_distance(const ModelMesh& mesh, std::uint32_t facet, const FaceAxis& axis);

} // namespace tubewrap
