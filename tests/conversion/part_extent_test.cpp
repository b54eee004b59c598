#include "conversion/part_extent.h"

#include "conversion/conversion_run.h"
#include "stl/facet_builders.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

struct Measured {
    bool read;
    PartExtent extent;
    EndOutlines outlines;
};

Measured measure(const std::string& bytes, TubeAxis axis, bool with_outlines) {
    ByteReader in = make_memory_reader(bytes, 4096);
    const InputShape shape = detect_input_form(in, static_cast<long long>(bytes.size()));
    Measured m{};
    InputFault fault;
    m.read = measure_stl(in, shape, axis, m.extent, with_outlines ? &m.outlines : nullptr, fault);
    return m;
}

// Two facets from x -3 to 7, y -1 to 4, z 0 to 2; the second lies in x = 7.
const std::vector<Facet> part = {
    triangle({-3.0f, 0.0f, 0.0f}, {7.0f, -1.0f, 1.0f}, {7.0f, 4.0f, 2.0f}),
    triangle({7.0f, -1.0f, 1.0f}, {7.0f, 0.0f, 0.0f}, {7.0f, 4.0f, 2.0f}),
};

TEST(PartExtentTest, BothFormsGiveTheExtremesOriented) {
    for (const bool binary : {false, true}) {
        const std::string bytes = binary ? binary_file(part) : ascii_twin(part);
        const Measured along_y = measure(bytes, TubeAxis::y, true);
        SCOPED_TRACE(binary ? "binary" : "text");
        ASSERT_TRUE(along_y.read);
        EXPECT_EQ(along_y.extent.facets, 2u);
        EXPECT_EQ(along_y.extent.low.x, -3.0f);
        EXPECT_EQ(along_y.extent.high.x, 7.0f);
        EXPECT_EQ(along_y.extent.low.y, -1.0f);
        EXPECT_EQ(along_y.extent.high.y, 4.0f);
        EXPECT_EQ(along_y.extent.low.z, 0.0f);
        EXPECT_EQ(along_y.extent.high.z, 2.0f);
        EXPECT_EQ(along_y.outlines.far_walls, 1u);
        EXPECT_EQ(along_y.outlines.far_edges.size(), 1u);

        // Along X, y runs around the tube.
        const Measured along_x = measure(bytes, TubeAxis::x, true);
        EXPECT_EQ(along_x.extent.low.x, -1.0f);
        EXPECT_EQ(along_x.extent.high.x, 4.0f);
        EXPECT_EQ(along_x.extent.low.y, -3.0f);
        EXPECT_EQ(along_x.extent.high.y, 7.0f);
        EXPECT_EQ(along_x.outlines.far_walls, 0u);
        EXPECT_TRUE(extent_is_finite(along_x.extent));
    }
}

// Text is read through every solid, as the command converts them; a
// fault in a later one is found with its line.
TEST(PartExtentTest, TextIsReadThroughEverySolid) {
    const std::vector<Facet> further = {
        triangle({10.0f, 1.0f, 0.0f}, {12.0f, 1.0f, 0.0f}, {12.0f, 9.0f, -1.0f})};
    const Measured m = measure(ascii_twin(part) + ascii_twin(further), TubeAxis::y, true);
    ASSERT_TRUE(m.read);
    EXPECT_EQ(m.extent.facets, 3u);
    EXPECT_EQ(m.extent.low.x, -3.0f);
    EXPECT_EQ(m.extent.high.x, 12.0f);
    EXPECT_EQ(m.extent.high.y, 9.0f);
    EXPECT_EQ(m.extent.low.z, -1.0f);
    EXPECT_EQ(m.outlines.far_walls, 0u); // the wall at x = 7 is no longer the far end

    // The first solid's 16 lines, then a second solid cut by a word.
    const std::string bad =
        ascii_twin(part) + "solid bad\nfacet normal 0 0 1\nouter loop\n" + "vertex 1 blah 3\n";
    ByteReader in = make_memory_reader(bad, 4096);
    const InputShape shape = detect_input_form(in, static_cast<long long>(bad.size()));
    InputFault fault;
    ASSERT_FALSE(check_stl(in, shape, fault));
    EXPECT_EQ(fault.kind, FaultKind::not_a_number);
    EXPECT_EQ(fault.place, FaultPlace::line);
    EXPECT_EQ(fault.where, 20);
}

// The binary pass does not check each record; an infinite corner shows in
// the extent, and the checking pass then names its facet.
TEST(PartExtentTest, AnInfiniteCornerIsFoundByTheCheck) {
    std::vector<Facet> bad = part;
    bad[1].vertices[1].x = std::numeric_limits<float>::infinity();
    const std::string bytes = binary_file(bad);
    for (const TubeAxis axis : {TubeAxis::y, TubeAxis::x}) {
        for (const bool with_outlines : {false, true}) {
            const Measured m = measure(bytes, axis, with_outlines);
            EXPECT_TRUE(m.read);
            EXPECT_FALSE(extent_is_finite(m.extent));
        }
    }
    ByteReader in = make_memory_reader(bytes, 4096);
    const InputShape shape = detect_input_form(in, static_cast<long long>(bytes.size()));
    InputFault fault;
    ASSERT_FALSE(check_stl(in, shape, fault));
    EXPECT_EQ(fault.place, FaultPlace::facet);
    EXPECT_EQ(fault.where, 2);
    EXPECT_TRUE(extent_is_finite(PartExtent{})); // no facets: nothing to find
}

} // namespace
} // namespace tubewrap
