#include "conversion/tube_request.h"

#include <gtest/gtest.h>

#include <string>

namespace tubewrap {
namespace {

// A part from x -10 to 30 (40 wide), y 0 to 5, z -1 to 2.
PartExtent label_extent() {
    PartExtent extent;
    extent.box = {{-10.0f, 30.0f}, {0.0f, 5.0f}, {-1.0f, 2.0f}};
    extent.facets = 12;
    return extent;
}

TEST(TubeRequestTest, SizesGiveTheRadius) {
    struct Case {
        std::string name;
        TubeSize size;
        float value;
        bool inside;
        float radius; // worked out by hand from the 40 wide part
    };
    const Case cases[] = {
        {"radius", TubeSize::radius, 30.0f, false, 30.0f},
        {"negative radius", TubeSize::radius, -30.0f, false, -30.0f},
        {"radius inside", TubeSize::radius, 30.0f, true, -30.0f},
        {"diameter", TubeSize::diameter, 61.0f, false, 30.5f},
        {"diameter inside", TubeSize::diameter, 61.0f, true, -30.5f},
        // 40 / pi and 40 / (pi / 2), rounded to float.
        {"half a turn", TubeSize::angle, 180.0f, false, 12.732395f},
        {"a quarter turn", TubeSize::angle, 90.0f, false, 25.464791f},
        // 40 / (2 pi).
        {"a whole turn", TubeSize::angle, 360.0f, false, 6.3661976f},
        {"fit", TubeSize::fit, 0.0f, false, 6.3661976f},
        {"fit inside", TubeSize::fit, 0.0f, true, -6.3661976f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TubeRequest request;
        request.size = c.size;
        request.value = c.value;
        request.inside = c.inside;
        const Bend bend = make_bend(request, label_extent());
        EXPECT_EQ(bend.radius, c.radius);
        EXPECT_FALSE(moves_part(bend));
    }
}

TEST(TubeRequestTest, AWholeTurnIsARingFromEndToEnd) {
    for (const TubeSize size : {TubeSize::fit, TubeSize::angle}) {
        TubeRequest request;
        request.size = size;
        request.value = 360.0f;
        const Bend bend = make_bend(request, label_extent());
        EXPECT_TRUE(bend.ring);
        EXPECT_EQ(bend.ring_start, -10.0f);
        EXPECT_EQ(bend.ring_end, 30.0f);
    }
    TubeRequest half;
    half.size = TubeSize::angle;
    half.value = 180.0f;
    EXPECT_FALSE(make_bend(half, label_extent()).ring);
}

TEST(TubeRequestTest, PlacementShiftsThePart) {
    TubeRequest request;
    request.value = 30.0f;
    request.center = true;
    request.on_surface = true;
    request.size = TubeSize::fit;
    const Bend bend = make_bend(request, label_extent());
    EXPECT_EQ(bend.shift_around, 10.0f); // the middle of -10 and 30
    EXPECT_EQ(bend.shift_z, -1.0f);
    EXPECT_EQ(bend.ring_start, -20.0f);
    EXPECT_EQ(bend.ring_end, 20.0f);
    EXPECT_TRUE(moves_part(bend));

    Facet facet;
    facet.vertices[0] = {-10.0f, 1.0f, -1.0f};
    facet.vertices[1] = {30.0f, 2.0f, 2.0f};
    facet.vertices[2] = {0.0f, 3.0f, 0.5f};
    const Facet placed = placed_facet(bend, facet);
    EXPECT_EQ(placed.vertices[0].x, -20.0f);
    EXPECT_EQ(placed.vertices[0].z, 0.0f);
    EXPECT_EQ(placed.vertices[1].x, 20.0f);
    EXPECT_EQ(placed.vertices[1].y, 2.0f);
    EXPECT_EQ(placed.vertices[1].z, 3.0f);
    EXPECT_EQ(placed.vertices[2].z, 1.5f);
}

TEST(TubeRequestTest, AlongXTheYGoesAround) {
    TubeRequest request;
    request.axis = TubeAxis::x;
    request.value = 30.0f;
    const Bend bend = make_bend(request, label_extent());
    Facet facet;
    facet.vertices[0] = {1.0f, 2.0f, 3.0f};
    const Facet placed = placed_facet(bend, facet);
    EXPECT_EQ(placed.vertices[0].x, 2.0f);
    EXPECT_EQ(placed.vertices[0].y, 1.0f);
    EXPECT_EQ(placed.vertices[0].z, 3.0f);
    // Turned back once bent: the along coordinate returns to x.
    const BentPoint bent = bent_point(bend, WrapResult{7.0f, 8.0}, placed.vertices[0].y);
    EXPECT_EQ(bent.x, 1.0f);
    EXPECT_EQ(bent.y, 7.0f);
    EXPECT_EQ(bent.z, 8.0);
}

TEST(TubeRequestTest, APartWithNoWidthSizesNoTube) {
    PartExtent flat = label_extent();
    flat.box.x.high = flat.box.x.low;
    TubeRequest request;
    request.size = TubeSize::fit;
    EXPECT_EQ(make_bend(request, flat).radius, 0.0f);
    EXPECT_EQ(make_bend(request, PartExtent{}).radius, 0.0f); // no facets at all
    request.size = TubeSize::angle;
    request.value = 1e-36f; // 2.3e39: past float range
    EXPECT_EQ(make_bend(request, label_extent()).radius, 0.0f);
}

TEST(TubeRequestTest, TheFarEndTakesTheNearEndsAngle) {
    Bend bend;
    bend.ring = true;
    bend.ring_start = -20.0f;
    bend.ring_end = 20.0f;
    EXPECT_EQ(angle_x(bend, 20.0f), -20.0f);
    EXPECT_EQ(angle_x(bend, 19.999998f), 19.999998f);
    EXPECT_EQ(angle_x(bend, -20.0f), -20.0f);
    bend.ring = false;
    EXPECT_EQ(angle_x(bend, 20.0f), 20.0f);
}

} // namespace
} // namespace tubewrap
