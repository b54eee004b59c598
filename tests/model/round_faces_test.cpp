#include "model/made_models.h"
#include "model/model_reading.h"
#include "model/round_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace tubewrap {
namespace {

double dot3(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 minus(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 cross3(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double norm3(const Vector3& a) {
    return std::sqrt(dot3(a, a));
}

// The found face of the made one's shape, side and radius, or null.
const RoundFace* found_for(const std::vector<RoundFace>& found, const MadeFace& made) {
    for (const RoundFace& face : found) {
        if (face.shape == made.shape && face.side == made.side &&
            std::fabs(face.radius - made.radius) < 1e-3 * made.radius) {
            return &face;
        }
    }
    return nullptr;
}

void expect_face(const RoundFace& face, const MadeFace& made, const std::string& name) {
    SCOPED_TRACE(name);
    // The axis: its direction, and the line through the made start.
    EXPECT_LT(norm3(cross3(face.direction, made.direction)), 1e-5);
    EXPECT_NEAR(norm3(face.direction), 1, 1e-12);
    const Vector3 middle{made.start.x + made.length / 2 * made.direction.x,
                         made.start.y + made.length / 2 * made.direction.y,
                         made.start.z + made.length / 2 * made.direction.z};
    EXPECT_LT(norm3(minus(face.middle, middle)), 1e-5 * (made.radius + made.length) + 2e-5);
    EXPECT_NEAR(face.radius, made.radius, 1e-5 * made.radius);
    EXPECT_NEAR(face.length, made.length, 1e-5 * made.length + 2e-5);
    EXPECT_NEAR(face.angle_to - face.angle_from, made.span, 1e-3);
    // The direction as the rule says: up for a face that stands, else x >
    // 0; its zero -y (else +z) made square to it.
    const bool stands = std::fabs(face.direction.z) >= std::sqrt(0.5);
    if (stands) {
        EXPECT_GT(face.direction.z, 0);
    } else {
        EXPECT_GT(face.direction.x, 0);
    }
    const Vector3 toward = stands ? Vector3{0, -1, 0} : Vector3{0, 0, 1};
    const double along = dot3(toward, face.direction);
    const Vector3 zero = minus(
        toward, {along * face.direction.x, along * face.direction.y, along * face.direction.z});
    EXPECT_LT(norm3(cross3(face.zero, zero)), 1e-9);
    EXPECT_GT(dot3(face.zero, zero), 0);
    EXPECT_NEAR(dot3(face.zero, face.direction), 0, 1e-12);
    if (made.shape == FaceShape::cone) {
        EXPECT_NEAR(face.cone_half_angle, made.cone_half_angle, 1e-4);
        return;
    }
    // A polygon of n sides comes inside its circle by R (1 - cos(pi / n)).
    const double sagitta = made.radius * (1 - std::cos(std::numbers::pi / made.sides));
    EXPECT_NEAR(face.sagitta, sagitta, 1e-5 * made.radius);
}

void expect_faces(const MadeModel& model) {
    SCOPED_TRACE(model.name);
    const std::vector<RoundFace> found = find_round_faces(model.mesh);
    ASSERT_EQ(found.size(), model.faces.size());
    for (std::size_t i = 1; i < found.size(); ++i) {
        EXPECT_GE(found[i - 1].area, found[i].area);
    }
    for (const MadeFace& made : model.faces) {
        const RoundFace* face = found_for(found, made);
        ASSERT_NE(face, nullptr) << "no face of radius " << made.radius;
        expect_face(*face, made, model.name);
    }
}

struct ModelCase {
    const char* name;
    std::function<MadeModel()> make;
};

const ModelCase model_cases[] = {
    {"mug at $fn 24", [] { return made_mug(24); }},
    {"mug at $fn 60", [] { return made_mug(60); }},
    {"mug at $fn 360", [] { return made_mug(360); }},
    {"bottle", [] { return made_bottle(64); }},
    {"pipe", [] { return made_pipe(48); }},
    {"arc", [] { return made_arc(90); }},
    {"fine rod", [] { return made_fine_rod(); }},
    {"box", [] { return made_box(); }},
    {"sphere", [] { return made_sphere(); }},
};

TEST(RoundFaces, FindsTheFacesEachModelWasMadeWith) {
    for (const ModelCase& c : model_cases) {
        expect_faces(c.make());
    }
}

TEST(RoundFaces, FindsThemTurnedAndMovedAnywhere) {
    std::mt19937 random(20261218);
    for (const ModelCase& c : model_cases) {
        for (int turn = 0; turn < 3; ++turn) {
            expect_faces(turned_and_moved(c.make(), random));
        }
    }
}

TEST(RoundFaces, ListsTheLargestFirst) {
    const std::vector<RoundFace> mug = find_round_faces(made_mug(60).mesh);
    ASSERT_EQ(mug.size(), 2u);
    EXPECT_EQ(mug[0].side, FaceSide::outside);
    EXPECT_EQ(mug[1].side, FaceSide::inside);
    const std::vector<RoundFace> bottle = find_round_faces(made_bottle(64).mesh);
    ASSERT_EQ(bottle.size(), 3u);
    EXPECT_NEAR(bottle[0].radius, 30, 1e-4);
    EXPECT_EQ(bottle[1].shape, FaceShape::cone); // 2 pi 20 sqrt(2) 20 against 2 pi 10 25
    EXPECT_NEAR(bottle[2].radius, 10, 1e-4);
}

TEST(RoundFaces, AnArcStartsWhereItsFirstFacetIs) {
    // Standing: 0 degrees faces -y, and +x is a quarter counterclockwise
    // from it seen from above.
    const std::vector<RoundFace> arc = find_round_faces(made_arc(90).mesh);
    ASSERT_EQ(arc.size(), 2u);
    for (const RoundFace& face : arc) {
        EXPECT_FALSE(covers_full_turn(face));
        EXPECT_NEAR(face.angle_from, 90, 1e-3);
        EXPECT_NEAR(face.angle_to, 210, 1e-3);
        EXPECT_NEAR(face.zero.y, -1, 1e-12);
    }
}

TEST(RoundFaces, AFaceLyingDownStartsAtItsTop) {
    // The pipe turned to lie along x: its zero is +z, its direction +x.
    MadeModel pipe = made_pipe(48);
    for (Point& p : pipe.mesh.points) {
        p = {-p.z, p.y, p.x};
    }
    const std::vector<RoundFace> found = find_round_faces(pipe.mesh);
    ASSERT_EQ(found.size(), 2u);
    for (const RoundFace& face : found) {
        EXPECT_NEAR(face.direction.x, 1, 1e-9);
        EXPECT_NEAR(face.zero.z, 1, 1e-9);
        EXPECT_NEAR(face.middle.x, -25, 1e-5);
    }
}

TEST(RoundFaces, ReadThroughBinaryStlTheyAreTheSame) {
    const MadeModel mug = made_mug(60);
    ModelMesh read;
    ModelReadFault fault;
    ASSERT_TRUE(read_model_bytes(binary_stl(mug.mesh), read, fault));
    const std::vector<RoundFace> a = find_round_faces(mug.mesh);
    const std::vector<RoundFace> b = find_round_faces(read);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].radius, b[i].radius);
        EXPECT_EQ(a[i].length, b[i].length);
    }
}

TEST(RoundFaces, AFlatSideAlongATangentIsNotPartOfTheWall) {
    // The flat meets the wall in a crease of half a strip's angle along
    // the axis, so it grows into the wall's region, and must leave it
    // again: its far corners are off the circle.
    const MadeModel rod = made_d_rod();
    const std::vector<RoundFace> found = find_round_faces(rod.mesh);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].facets, 64u);
    expect_face(found[0], rod.faces[0], rod.name);
}

} // namespace
} // namespace tubewrap
