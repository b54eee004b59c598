// Models made here, as makers' tools make them (OpenSCAD-style polygons
// of $fn sides, a CAD export's fine strips), each with the round faces it
// was made with: the expected values of the face finder's tests.
#pragma once

#include "model/model_mesh.h"
#include "model/round_face.h"

#include <random>
#include <string>
#include <vector>

namespace tubewrap {

// A face as made: its axis (a point on it, where its length starts, and
// its unit direction, the way the length runs), radius and length; an
// arc's span in degrees (360 for a full turn).
struct MadeFace {
    FaceShape shape = FaceShape::cylinder;
    FaceSide side = FaceSide::outside;
    Vector3 start;
    Vector3 direction;
    double radius = 0; // a cone's at the middle of its length
    double length = 0;
    double span = 360;
    double sides = 0; // of the polygon a full turn has: the sagitta follows
    double cone_half_angle = 0;
};

struct MadeModel {
    std::string name;
    ModelMesh mesh; // float32 corners, facets counterclockwise from outside
    std::vector<MadeFace> faces;
};

// A mug: wall radius 40 and 90 high, bore 36 from a floor 5 up, a block
// handle welded into a window of the wall; `sides` polygon sides.
MadeModel made_mug(int sides);
// A bottle: body radius 30 and 100 long, a shoulder cone to radius 10
// over 20, a neck 25 long.
MadeModel made_bottle(int sides);
// A pipe: wall radius 10, bore 8, 50 long.
MadeModel made_pipe(int sides);
// A wall of 120 degrees from +x (counterclockwise seen from +z), radius
// 25 outside and 20 inside, 40 high.
MadeModel made_arc(int sides_per_turn);
// A rod of a D-like profile: an arc of 120 degrees of radius 25 from +x
// (32 strips), then a flat 10 wide along the tangent at its end, closed
// by a straight side; 40 long.
MadeModel made_d_rod();
// A rod as a CAD export gives it: 2000 strips of radius 12.5, 60 long.
MadeModel made_fine_rod();
// A box, 10 by 20 by 30, and a sphere of radius 20: no round face.
MadeModel made_box();
MadeModel made_sphere();

// The model turned by a random rotation and moved, its corners rounded
// to float32 again, and its faces with it.
MadeModel turned_and_moved(const MadeModel& model, std::mt19937& random);

// The model as binary STL bytes.
std::string binary_stl(const ModelMesh& mesh);

} // namespace tubewrap
