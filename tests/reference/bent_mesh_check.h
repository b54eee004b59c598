// A second look at a bent mesh that shares no code with the tool: reading
// STL bytes, undoing the bend, and measuring how far the written surface
// strays from the exact bend of the flat part, whether it is closed, and the
// volume it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tubewrap::reference {

using Point = std::array<double, 3>;

struct MeshFacet {
    Point normal{};
    std::array<Point, 3> vertices{};
    std::uint16_t attribute = 0; // as read from binary; 0 from text
};

using Mesh = std::vector<MeshFacet>;

struct MeshReading {
    Mesh facets;
    bool binary = false;
    std::string fault; // why the bytes are no whole mesh, or ""
};

// Binary when the size is 84 + 50 times the count in bytes 80 to 83, else
// text: "solid", then facets of a normal and three vertices, then "endsolid".
MeshReading read_mesh(std::string_view bytes);

// The facets as a binary STL, every value rounded to float.
std::string binary_mesh_bytes(const Mesh& facets);

// The same as ASCII STL, with digits enough to read back as those floats.
std::string text_mesh_bytes(const Mesh& facets);

// The bend onto a tube of this radius, worked out in double:
// x' = (R + z) sin(x / R), y' = y, z' = (R + z) cos(x / R) - R.
Point bend(const Point& flat, double radius);

// The flat point that bends to `bent`, for points on the part's side of the
// axis (R + z has the sign of R, as the parts here do). Of the points that
// bend there, one a turn of 2 pi |R| apart in x, the one with x nearest
// hint_x.
Point unbend(const Point& bent, double radius, double hint_x);

// Distance from a point in bent space to the exact bend of one flat facet
// (a degenerate facet is its segments), measured in bent space: the bend
// stretches x by (R + z) / R, so a distance measured flat would be off by
// as much.
double distance_to_bent_facet(const Point& bent, const std::array<Point, 3>& flat_facet,
                              double radius);

struct Deviation {
    double distance = 0;   // the largest found; infinite if a source is missing
    std::size_t facet = 0; // the written facet it was found on
    Point point{};         // the sample there
};

// How far the written facets stray from the bent surface of the whole
// source part; written[i] is a piece of source[source_of[i]], which is
// tried first. Each written facet is sampled on a barycentric grid: its
// corners, edge midpoints and quarter points, and interior points.
Deviation largest_deviation(const Mesh& written, const std::vector<std::size_t>& source_of,
                            const Mesh& source, double radius);

// "" when every directed edge, compared by the exact bits of its
// coordinates, occurs once and its reverse once: a closed surface with no
// T-junctions. Otherwise the first edge, in facet order, for which that
// fails, and how.
std::string unmatched_edge(const Mesh& facets);

// V - E + F, with vertices told apart by the exact bits of their
// coordinates and an edge being an unordered pair of them: 2 for a closed
// surface shaped like a ball's, 0 for a ring's.
long long euler_characteristic(const Mesh& facets);

// How many pieces the facets make, facets that share an edge (by exact
// bits) being of one piece.
std::size_t surface_pieces(const Mesh& facets);

// The volume enclosed, by the divergence theorem: positive when the vertex
// order turns counter-clockwise seen from outside.
double signed_volume(const Mesh& facets);

// The volume the exact bend of a closed flat part encloses: the bend scales
// volume at height z by (R + z) / R, so it is V + (the first moment of V in
// z) / R.
double bent_volume(const Mesh& flat_facets, double radius);

double surface_area(const Mesh& facets);

} // namespace tubewrap::reference
