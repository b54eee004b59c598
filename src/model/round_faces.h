// The round faces of a model: connected facets on one cylinder (a wall
// seen from outside or a bore from inside), and cones, which are named
// so that a refusal can say what they are. Spheres, tori and flat faces
// are none.
#pragma once

#include "model/model_mesh.h"
#include "model/round_face.h"

#include <vector>

namespace tubewrap {

// Largest (by area) first; empty where the model has none.
std::vector<RoundFace> find_round_faces(const ModelMesh& mesh);

} // namespace tubewrap
