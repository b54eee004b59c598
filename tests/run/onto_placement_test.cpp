// A part placed on a model's round face (--onto), checked three ways
// against this test's own geometry: the written part is the part moved by
// hand, bent by a plain -r run and carried to the face by a motion written
// here from the placement's rules; its base (or, engraved, its top) lies
// the overlap to the overlap plus the sagitta beyond the face's facets,
// made here; and it stays within the tolerance of the exact bend.
#include "app/messages.h"
#include "reference/bent_mesh_check.h"
#include "run/run.h"
#include "run/run_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

namespace fs = std::filesystem;
using reference::Mesh;
using reference::MeshFacet;
using V = reference::Point;

constexpr double pi = std::numbers::pi;

V add(const V& a, const V& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
V sub(const V& a, const V& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
V scaled(const V& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
double dot(const V& a, const V& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V unit(const V& a) {
    return scaled(a, 1.0 / std::sqrt(dot(a, a)));
}
V of(const Vector3& v) {
    return {v.x, v.y, v.z};
}
Vector3 vector3(const V& v) {
    return {v[0], v[1], v[2]};
}

// A face of `corners` corners a turn (or the arc) around, the first at
// `first_corner` degrees from its zero: a model's facets as a slicer would
// see them.
struct TestFace {
    RoundFace face;
    int corners = 48;
    double first_corner = 0;
};

TestFace make_face(FaceSide side, double radius, int corners, double first_corner, V middle,
                   V direction, double length, double from = 0, double to = 360) {
    TestFace made;
    RoundFace& f = made.face;
    f.side = side;
    f.radius = radius;
    f.sagitta = radius * (1 - std::cos(pi / corners));
    f.middle = vector3(middle);
    f.direction = vector3(unit(direction));
    // Where 0 degrees is: -y for a standing face, else +z, square to the axis.
    const V d = unit(direction);
    const V towards = std::fabs(d[2]) >= std::cos(pi / 4) ? V{0, -1, 0} : V{0, 0, 1};
    f.zero = vector3(unit(sub(towards, scaled(d, dot(towards, d)))));
    f.length = length;
    f.angle_from = from;
    f.angle_to = to;
    made.corners = corners;
    made.first_corner = first_corner;
    return made;
}

TestFace mug_wall() {
    return make_face(FaceSide::outside, 40, 48, 3.75, {0, 0, 45}, {0, 0, 1}, 90);
}
TestFace pipe_bore() {
    return make_face(FaceSide::inside, 30, 64, 0, {10, -5, 20}, {0, 0, 1}, 60);
}
TestFace tilted(FaceSide side) {
    return make_face(side, 25, 96, 1.5, {120, -40, 35}, {0.8, 0.36, -0.48}, 70);
}
TestFace arc_wall() {
    return make_face(FaceSide::outside, 50, 120, 0, {-20, 15, 30}, {0, 0, 1}, 40, 30, 150);
}

// The part: a box, its facets counterclockwise seen from outside.
struct PartBox {
    double x0 = -3, x1 = 17, y0 = 2, y1 = 14, z0 = 0.5, z1 = 2.5;
};

Mesh box_mesh(const PartBox& b) {
    const auto corner = [&b](int i) {
        return V{i & 1 ? b.x1 : b.x0, i & 2 ? b.y1 : b.y0, i & 4 ? b.z1 : b.z0};
    };
    // Each side as two triangles of corner indices, outward.
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const V normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    Mesh mesh;
    for (int s = 0; s < 6; ++s) {
        const int* q = sides[s];
        mesh.push_back({normals[s], {corner(q[0]), corner(q[1]), corner(q[2])}});
        mesh.push_back({normals[s], {corner(q[0]), corner(q[2]), corner(q[3])}});
    }
    return mesh;
}

// The part as a user would move it by hand before a plain bend: its
// centre to x = 0, and its base (or top) to the height the rules give, in
// single precision as a saved file holds it.
Mesh moved_by_hand(const Mesh& part, const PartBox& b, const TestFace& t, const FacePlace& p) {
    const RoundFace& f = t.face;
    const bool wall = f.side == FaceSide::outside;
    const auto shift_x = static_cast<float>((b.x0 + b.x1) / 2);
    const double lands = p.engrave ? (wall ? p.overlap : f.sagitta + p.overlap)
                                   : (wall ? -(f.sagitta + p.overlap) : -p.overlap);
    const auto shift_z = static_cast<float>((p.engrave ? b.z1 : b.z0) - lands);
    Mesh moved = part;
    for (MeshFacet& facet : moved) {
        for (V& v : facet.vertices) {
            v[0] = static_cast<float>(static_cast<float>(v[0]) - shift_x);
            v[2] = static_cast<float>(static_cast<float>(v[2]) - shift_z);
        }
    }
    return moved;
}

// The motion from the plain bend's frame (axis parallel to y through
// x = 0, z = -r) onto the face, from the rules: the part's centre to `at`
// degrees counterclockwise about the direction from the zero, its y
// along the direction from the face's middle moved by `along`, its top
// away from the material, and its x counterclockwise on a wall,
// clockwise in a bore.
struct ReferenceMotion {
    V origin, x_to, y_to, z_to;
    double radius = 0; // signed, as the plain bend took it
    double centre_y = 0;
    double along = 0;

    V to_model(const V& q) const {
        return add(origin, add(add(scaled(x_to, q[0]), scaled(y_to, along + q[1] - centre_y)),
                               scaled(z_to, q[2] + radius)));
    }
    V to_bent(const V& p) const {
        const V w = sub(p, origin);
        return {dot(w, x_to), dot(w, y_to) - along + centre_y, dot(w, z_to) - radius};
    }
};

ReferenceMotion reference_motion(const TestFace& t, double at, double along, double centre_y) {
    const RoundFace& f = t.face;
    const V d = of(f.direction);
    const V zero = of(f.zero);
    const double a = at * pi / 180;
    const V outward = add(scaled(zero, std::cos(a)), scaled(cross(d, zero), std::sin(a)));
    const bool wall = f.side == FaceSide::outside;
    ReferenceMotion m;
    m.origin = of(f.middle);
    m.z_to = wall ? outward : scaled(outward, -1);
    m.y_to = d;
    m.x_to = cross(d, m.z_to);
    const auto radius = static_cast<float>(f.radius);
    m.radius = wall ? radius : -radius;
    m.centre_y = centre_y;
    m.along = along;
    return m;
}

double from_axis(const TestFace& t, const V& p) {
    const V w = sub(p, of(t.face.middle));
    const V d = of(t.face.direction);
    return std::sqrt(dot(w, w) - dot(w, d) * dot(w, d));
}

// How far a point lies beyond the face's faceted surface into the
// material, along the line from the axis: negative out of it.
double depth_into_material(const TestFace& t, const V& p) {
    const RoundFace& f = t.face;
    const V d = of(f.direction);
    const V zero = of(f.zero);
    const V w = sub(p, of(f.middle));
    const double across = dot(w, zero);
    const double beside = dot(w, cross(d, zero));
    const double from_axis = std::hypot(across, beside);
    const double step = 360.0 / t.corners;
    double angle = std::atan2(beside, across) * 180 / pi - t.first_corner;
    angle -= 360.0 * std::floor(angle / 360.0);
    // The facet between the corners either side: its chord at this angle.
    const double middle = (std::floor(angle / step) + 0.5) * step;
    const double surface =
        f.radius * std::cos(step / 2 * pi / 180) / std::cos((angle - middle) * pi / 180);
    return f.side == FaceSide::outside ? surface - from_axis : from_axis - surface;
}

struct Ran {
    RunOutcome outcome;
    Mesh written;
};

// The part in a folder of its own, and a request from it to bent.stl
// beside it.
struct PartFolder {
    Folder folder;
    std::string input = (folder.path / "part.stl").string();
    std::string output = (folder.path / "bent.stl").string();

    explicit PartFolder(const Mesh& part) {
        write_bytes(input, reference::binary_mesh_bytes(part));
    }
    RunRequest request() const {
        RunRequest request;
        request.input = input;
        request.output = output;
        request.input_name = "part.stl";
        request.output_name = "bent.stl";
        return request;
    }
};

Ran run_to_mesh(const Mesh& part, const OntoRequest* onto, float radius, NormalSource normals) {
    const PartFolder files(part);
    RunRequest request = files.request();
    request.form = OutputChoice::binary;
    request.normals = normals;
    request.tube.value = radius;
    if (onto != nullptr) {
        request.onto = *onto;
    }
    Ran ran;
    ran.outcome = run_conversion(request);
    if (ran.outcome.failure == RunFailure::none) {
        ran.written = reference::read_mesh(file_bytes(files.output)).facets;
    }
    return ran;
}

// Within a float step where the point lands, and one of the plain bend's
// own, whose z it rounds where the placed bend does not.
bool within_float_step(const V& a, const V& b, double bent_reach) {
    for (std::size_t i = 0; i < 3; ++i) {
        const double step =
            std::ldexp(std::max(std::fabs(a[i]), std::fabs(b[i])) + bent_reach, -23);
        if (std::fabs(a[i] - b[i]) > step) {
            return false;
        }
    }
    return true;
}

struct PlacementCase {
    const char* what;
    TestFace face;
    FacePlace place;
    double at_expected; // where the part's centre goes
    NormalSource normals = NormalSource::from_bent_vertices;
};

OntoRequest onto_request(const TestFace& t, const FacePlace& p) {
    OntoRequest onto;
    onto.active = true;
    onto.face = t.face;
    onto.at_given = p.at_given;
    onto.at = p.at;
    onto.along = p.along;
    onto.overlap = p.overlap;
    onto.engrave = p.engrave;
    return onto;
}

FacePlace at(double degrees, double along = 0, bool engrave = false, double overlap = 0.1) {
    return {true, degrees, along, overlap, engrave};
}

std::vector<PlacementCase> placement_cases() {
    const FacePlace by_default{};
    FacePlace engraved_by_default{};
    engraved_by_default.engrave = true;
    return {
        {"mug wall, default place", mug_wall(), by_default, 0},
        {"mug wall at 75, along 10", mug_wall(), at(75, 10), 75},
        {"mug wall engraved at 200", mug_wall(), at(200, 0, true), 200},
        {"mug wall, overlap 0", mug_wall(), at(-30, -20, false, 0), -30},
        {"pipe bore at 30, along -5", pipe_bore(), at(30, -5), 30},
        {"pipe bore engraved at -45", pipe_bore(), at(-45, 3, true, 0.25), -45},
        {"tilted wall at 120, along 7", tilted(FaceSide::outside), at(120, 7), 120},
        {"tilted bore engraved at 300", tilted(FaceSide::inside), at(300, -9, true), 300},
        {"arc, its middle by default", arc_wall(), by_default, 90},
        {"arc engraved at 50", arc_wall(), at(50, 0, true), 50},
        {"arc engraved, its middle", arc_wall(), engraved_by_default, 90},
        {"mug wall, normals as read turned", mug_wall(), at(75, 10), 75, NormalSource::as_read},
    };
}

// A case run placed, beside what this test expects of it: the part moved
// by hand and the motion onto the face.
struct PlacedCase {
    PlacementCase c;
    Ran placed;
    Mesh by_hand;
    ReferenceMotion motion;
};

std::vector<PlacedCase> placed_cases() {
    const PartBox box;
    const Mesh part = box_mesh(box);
    std::vector<PlacedCase> runs;
    for (const PlacementCase& c : placement_cases()) {
        const OntoRequest onto = onto_request(c.face, c.place);
        runs.push_back(
            {c, run_to_mesh(part, &onto, 100, c.normals), moved_by_hand(part, box, c.face, c.place),
             reference_motion(c.face, c.at_expected, c.place.along, (box.y0 + box.y1) / 2)});
    }
    return runs;
}

TEST(OntoPlacement, IsThePlainBendMovedByHandAndCarriedToTheFace) {
    const Mesh part = box_mesh(PartBox{});
    for (const auto& [c, placed, by_hand, motion] : placed_cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(placed.outcome.failure, RunFailure::none);
        EXPECT_TRUE(placed.outcome.placed);
        EXPECT_DOUBLE_EQ(placed.outcome.placed_at, c.at_expected);
        const Ran plain =
            run_to_mesh(by_hand, nullptr, static_cast<float>(motion.radius), c.normals);
        ASSERT_EQ(plain.outcome.failure, RunFailure::none);
        ASSERT_EQ(placed.written.size(), plain.written.size());
        EXPECT_GT(placed.written.size(), part.size()); // refined: the tolerance cut it
        const double bent_reach = c.face.face.radius + 3;
        for (std::size_t f = 0; f < plain.written.size(); ++f) {
            for (std::size_t i = 0; i < 3; ++i) {
                const V expected = motion.to_model(plain.written[f].vertices[i]);
                const V& got = placed.written[f].vertices[i];
                ASSERT_TRUE(within_float_step(got, expected, bent_reach))
                    << "facet " << f << " corner " << i << ": " << got[0] << " " << got[1] << " "
                    << got[2] << " against " << expected[0] << " " << expected[1] << " "
                    << expected[2];
            }
        }
        if (c.normals == NormalSource::as_read) { // each piece keeps its facet's normal, turned
            for (std::size_t f = 0; f < plain.written.size(); ++f) {
                const V& n = plain.written[f].normal;
                const V turned = add(add(scaled(motion.x_to, n[0]), scaled(motion.y_to, n[1])),
                                     scaled(motion.z_to, n[2]));
                for (std::size_t i = 0; i < 3; ++i) {
                    EXPECT_NEAR(placed.written[f].normal[i], turned[i], 1e-7) << "facet " << f;
                }
            }
        }
    }
}

TEST(OntoPlacement, BaseOrTopLiesTheOverlapBeyondTheFacets) {
    const double rounding = 2e-5; // float steps at some 130 mm from the origin
    for (const PlacedCase& run : placed_cases()) {
        const PlacementCase& c = run.c;
        const Ran& placed = run.placed;
        SCOPED_TRACE(c.what);
        ASSERT_EQ(placed.outcome.failure, RunFailure::none);
        const RoundFace& f = c.face.face;
        const double overlap = c.place.overlap;
        // The face of the part that meets the model, at one distance from
        // the axis: the base embossed (deepest in the material), the top
        // engraved (farthest out of it).
        const bool wall = f.side == FaceSide::outside;
        const bool nearest = wall != c.place.engrave;
        double meeting_from_axis = nearest ? 1e300 : 0;
        for (const MeshFacet& facet : placed.written) {
            for (const V& v : facet.vertices) {
                const double r = from_axis(c.face, v);
                meeting_from_axis =
                    nearest ? std::min(meeting_from_axis, r) : std::max(meeting_from_axis, r);
            }
        }
        int meeting = 0;
        for (const MeshFacet& facet : placed.written) {
            for (const V& v : facet.vertices) {
                const double into = depth_into_material(c.face, v);
                const double beyond = c.place.engrave ? -into : into;
                EXPECT_LE(beyond, overlap + f.sagitta + rounding);
                if (std::fabs(from_axis(c.face, v) - meeting_from_axis) < 1e-4) {
                    ++meeting;
                    EXPECT_GE(beyond, overlap - rounding);
                }
            }
        }
        EXPECT_GE(meeting, 12);
    }
}

TEST(OntoPlacement, StaysWithinTheToleranceOfTheExactBend) {
    for (const auto& [c, placed, by_hand, motion] : placed_cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(placed.outcome.failure, RunFailure::none);
        Mesh back = placed.written;
        for (MeshFacet& facet : back) {
            for (V& v : facet.vertices) {
                v = motion.to_bent(v);
            }
        }
        const std::vector<std::size_t> source_of(back.size(), 0);
        const reference::Deviation deviation =
            reference::largest_deviation(back, source_of, by_hand, motion.radius);
        EXPECT_LE(deviation.distance, default_tolerance + 2e-5);
    }
}

// The same request, but for what the case changes.
struct RefusalCase {
    const char* what;
    TestFace face;
    FacePlace refused, fits;
    PlacementFault fault;
    const char* message;
};

std::vector<RefusalCase> refusal_cases() {
    TestFace short_face = mug_wall();
    short_face.face.length = 11.9;
    TestFace just_long = mug_wall();
    just_long.face.length = 12.1;
    TestFace twenty = mug_wall();
    twenty.face.length = 20;
    TestFace thin_arc = arc_wall(); // the part covers 22.918 degrees at radius 50
    thin_arc.face.angle_from = 40;
    thin_arc.face.angle_to = 62.9;
    TestFace arc = arc_wall();
    arc.face.angle_from = 30;
    arc.face.angle_to = 90;
    TestFace thin_bar = make_face(FaceSide::outside, 3.18, 24, 0, {0, 0, 0}, {1, 0, 0}, 40);
    return {
        {"longer than the face",
         short_face,
         {},
         {},
         PlacementFault::longer_than_face,
         "tubewrap: part.stl: the part is 12 long, the face 11.9: --along cannot place it\n"},
        {"past an end of the face", twenty, at(0, 4.1), at(0, -4), PlacementFault::past_face_end,
         "tubewrap: part.stl: the part is 12 long, the face 20: --along 4.1 puts it past an end "
         "of the face; --along from -4 to 4 fits\n"},
        {"wider than the arc",
         thin_arc,
         {},
         {},
         PlacementFault::wider_than_arc,
         "tubewrap: part.stl: the part covers 22.9183 degrees at the face's radius, the face's "
         "arc 22.9: --at cannot place it\n"},
        {"off the arc", arc, at(80), at(78.5), PlacementFault::off_arc,
         "tubewrap: part.stl: the part covers 22.9183 degrees at the face's radius, the face's "
         "arc 60: --at 80 puts it off the arc; --at from 41.46 to 78.54 fits\n"},
        {"wider than once around",
         thin_bar,
         {},
         {},
         PlacementFault::wider_than_turn,
         "tubewrap: part.stl: the part is 20 wide, more than once around the face (19.9805): it "
         "would overlap itself\n"},
        {"longer than a face just longer", just_long, at(0, 0.2), at(0, 0.049),
         PlacementFault::past_face_end,
         "tubewrap: part.stl: the part is 12 long, the face 12.1: --along 0.2 puts it past an "
         "end of the face; --along from -0.049 to 0.049 fits\n"},
    };
}

// Each refusal beside a near twin that fits: a face a little larger, or a
// place a little nearer.
TestFace fitting_twin(const RefusalCase& c) {
    TestFace twin = c.face;
    switch (c.fault) {
    case PlacementFault::longer_than_face:
        twin.face.length = 12.1;
        break;
    case PlacementFault::wider_than_arc:
        twin.face.angle_to = 63;
        break;
    case PlacementFault::wider_than_turn:
        twin.face.radius = 3.2;
        break;
    default:
        break;
    }
    return twin;
}

TEST(OntoPlacement, RefusalsKeepTheOldOutputBesideTwinsThatFit) {
    const Mesh part = box_mesh(PartBox{});
    for (const RefusalCase& c : refusal_cases()) {
        SCOPED_TRACE(c.what);
        const PartFolder files(part);
        write_bytes(files.output, "the old output");
        const std::string& output = files.output;
        RunRequest request = files.request();
        request.onto = onto_request(c.face, c.refused);
        const RunOutcome refused = run_conversion(request);
        ASSERT_EQ(refused.failure, RunFailure::placement_refused);
        EXPECT_EQ(refused.placement.fault, c.fault);
        EXPECT_EQ(file_bytes(output), "the old output");
        EXPECT_EQ(files.folder.names(), (std::set<std::string>{"part.stl", "bent.stl"}));
        std::string said;
        ByteWriter errors = make_capture_writer(said, 256);
        show_run_failure(errors, refused, request);
        flush_writer(errors);
        EXPECT_EQ(said, c.message);

        request.onto = onto_request(fitting_twin(c), c.fits);
        const RunOutcome fits = run_conversion(request);
        EXPECT_EQ(fits.failure, RunFailure::none);
        EXPECT_NE(file_bytes(output), "the old output");
    }
}

// An arc's range of --at, wherever the angle is typed in the turn.
TEST(OntoPlacement, AtOnAnArcIsTakenWithinTheTurn) {
    const Mesh part = box_mesh(PartBox{});
    TestFace arc = arc_wall(); // 30 to 150
    for (const double degrees : {60.0, 420.0, -300.0}) {
        SCOPED_TRACE(degrees);
        const OntoRequest onto = onto_request(arc, at(degrees));
        const Ran placed = run_to_mesh(part, &onto, 100, NormalSource::from_bent_vertices);
        ASSERT_EQ(placed.outcome.failure, RunFailure::none);
        // Every corner on the part's side of the face: between 30 and 150
        // degrees, where 60 is.
        for (const MeshFacet& facet : placed.written) {
            for (const V& v : facet.vertices) {
                const V w = sub(v, of(arc.face.middle));
                const double angle =
                    std::atan2(dot(w, cross(of(arc.face.direction), of(arc.face.zero))),
                               dot(w, of(arc.face.zero))) *
                    180 / pi;
                EXPECT_GT(angle, 60 - 12);
                EXPECT_LT(angle, 60 + 12);
            }
        }
    }
    const OntoRequest off = onto_request(arc, at(-220)); // 140: half the part past 150
    EXPECT_EQ(run_to_mesh(part, &off, 100, NormalSource::from_bent_vertices).outcome.failure,
              RunFailure::placement_refused);
}

// The summary names the face used, its side and radius, and where the
// part's centre went: on an arc, its middle unless --at says otherwise.
TEST(OntoPlacement, SummaryNamesTheFaceAndWhereThePartWent) {
    const Mesh part = box_mesh(PartBox{});
    struct Case {
        TestFace face;
        FacePlace place;
        unsigned long long number;
        const char* said;
    };
    const std::vector<Case> cases = {
        {mug_wall(), {}, 1, "onto face 1, outside, radius 40, at 0 degrees"},
        {arc_wall(), {}, 2, "onto face 2, outside, radius 50, at 90 degrees"},
        {pipe_bore(), at(-45.5), 3, "onto face 3, inside, radius 30, at -45.5 degrees"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        OntoRequest onto = onto_request(c.face, c.place);
        onto.face_number = c.number;
        const Ran placed = run_to_mesh(part, &onto, 100, NormalSource::from_bent_vertices);
        ASSERT_EQ(placed.outcome.failure, RunFailure::none);
        std::string said;
        ByteWriter errors = make_capture_writer(said, 256);
        show_run_summary(errors, placed.outcome, TubeRequest{}, 0.0);
        flush_writer(errors);
        EXPECT_NE(said.find(std::string(", ") + c.said + ", within 0.01 of the exact bend, "),
                  std::string::npos)
            << said;
    }
}

// Where the part lands far from the origin, a float step there may take
// the tolerance: the plan is refused as one finer than single precision
// holds, where the same part nearer is written.
TEST(OntoPlacement, ToleranceMustHoldWhereThePartLands) {
    const Mesh part = box_mesh(PartBox{});
    TestFace far = mug_wall();
    far.face.middle = {3e5, 0, 45}; // a float step of 1/32 there
    const OntoRequest far_onto = onto_request(far, {});
    const Ran refused = run_to_mesh(part, &far_onto, 100, NormalSource::from_bent_vertices);
    ASSERT_EQ(refused.outcome.failure, RunFailure::refinement_refused);
    EXPECT_EQ(refused.outcome.refusal.reason, RefusalReason::coordinates_too_fine);
    TestFace near = mug_wall();
    near.face.middle = {3e3, 0, 45}; // 1/4096
    const OntoRequest near_onto = onto_request(near, {});
    EXPECT_EQ(run_to_mesh(part, &near_onto, 100, NormalSource::from_bent_vertices).outcome.failure,
              RunFailure::none);
}

} // namespace
} // namespace tubewrap
