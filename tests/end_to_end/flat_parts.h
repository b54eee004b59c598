// Flat closed parts for the end-to-end tests, built in code so that each
// shows its one feature. Every coordinate is rounded to float, as the tool
// reads it, and worked out the same way wherever facets share a corner, so
// shared corners share their bits.
#pragma once

#include "reference/bent_mesh_check.h"

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace tubewrap {

reference::Point to_float(const reference::Point& p);

// A facet with its outward normal by the right-hand rule.
reference::MeshFacet facet_of(const reference::Point& a, const reference::Point& b,
                              const reference::Point& c);

// An axis-aligned box, its facets in the order of examples/box.stl.
reference::Mesh box(const reference::Point& low, const reference::Point& high);

// A closed slab over a grid in x and y: a flat bottom, a top whose height
// is given at every grid point, and upright walls.
struct ReliefSlab {
    double x0 = 0;
    double width = 1;
    int columns = 1; // cells along x
    double y0 = 0;
    double depth = 1;
    int rows = 1; // cells along y
    double bottom = 0;
    std::vector<double> heights; // (columns + 1) * (rows + 1), a row of x at a time
};

// Fills in the heights, a row of x at a time, from the height at each grid
// point (column i along x, row j along y).
void set_heights(ReliefSlab& slab, const std::function<double(int i, int j)>& height);

reference::Mesh relief_slab(const ReliefSlab& slab);

// The same slab with every corner moved by `place` before it is rounded to
// float; walls and top stay as they were joined.
reference::Mesh relief_slab(const ReliefSlab& slab,
                            const std::function<reference::Point(const reference::Point&)>& place);

// A closed bar along x over the rectangle 0 <= y <= depth, 0 <= z <= height,
// in `columns` equal lengths. Its end walls' outlines are that rectangle's
// corners with points of their own added: on a side (an extra corner of the
// outline that the other end may lack) or off it (a rib or a bulge).
// The sides of a bar's end outline, in its order.
enum BarSide : std::size_t { bar_bottom, bar_side_at_depth, bar_top, bar_side_at_zero };

struct BarEnd {
    // Points (y, z) added after each corner of the outline, in its order:
    // after (0, 0) on the bottom, after (depth, 0) on the side y = depth,
    // after (depth, height) on the top, after (0, height) on the side y = 0.
    std::array<std::vector<std::array<double, 2>>, 4> added;
};

struct Bar {
    double x0 = 0;
    double length = 1;
    int columns = 1;
    double depth = 1;
    double height = 1;
    BarEnd near_end; // at x0
    BarEnd far_end;  // at x0 + length
};

reference::Mesh bar(const Bar& part);

// A sphere as PrusaSlicer's sample shape has it: radius 15.5 about (20, 20,
// 15.5), 36 segments and 18 bands, its bottom pole a unit in the last
// place off x = 20 as that export has it. Centred, the pole lies that
// hair beside x = 0, and the edges of its fan, mirrored in y = 20, meet
// the plane there within rounding of it and of each other.
reference::Mesh sample_sphere();

// A wing as a script makes it: a symmetric airfoil (NACA 0012, 40 long,
// its trailing edge sharp) extruded 60 along its span, its end walls
// zigzagged across, modelled with the chord along y and turned a quarter
// turn about z in code. The trailing edge, where the top and bottom skins
// meet mirrored, lands at x = y cos(pi / 2): a hair beside x = 0.
reference::Mesh turned_wing();

} // namespace tubewrap
