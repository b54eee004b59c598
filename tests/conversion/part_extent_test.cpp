#include "conversion/part_extent.h"

#include "conversion/conversion_run.h"
#include "stl/facet_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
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
    PassContext context;
    m.read = measure_part(in, shape, axis, m.extent, with_outlines ? &m.outlines : nullptr, fault,
                          context);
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
        EXPECT_EQ(along_y.extent.box.x.low, -3.0f);
        EXPECT_EQ(along_y.extent.box.x.high, 7.0f);
        EXPECT_EQ(along_y.extent.box.y.low, -1.0f);
        EXPECT_EQ(along_y.extent.box.y.high, 4.0f);
        EXPECT_EQ(along_y.extent.box.z.low, 0.0f);
        EXPECT_EQ(along_y.extent.box.z.high, 2.0f);
        EXPECT_EQ(along_y.outlines.far_walls, 1u);
        EXPECT_EQ(along_y.outlines.far_edges.size(), 1u);

        // Along X, y runs around the tube.
        const Measured along_x = measure(bytes, TubeAxis::x, true);
        EXPECT_EQ(along_x.extent.box.x.low, -1.0f);
        EXPECT_EQ(along_x.extent.box.x.high, 4.0f);
        EXPECT_EQ(along_x.extent.box.y.low, -3.0f);
        EXPECT_EQ(along_x.extent.box.y.high, 7.0f);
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
    EXPECT_EQ(m.extent.box.x.low, -3.0f);
    EXPECT_EQ(m.extent.box.x.high, 12.0f);
    EXPECT_EQ(m.extent.box.y.high, 9.0f);
    EXPECT_EQ(m.extent.box.z.low, -1.0f);
    EXPECT_EQ(m.outlines.far_walls, 0u); // the wall at x = 7 is no longer the far end

    // The first solid's 16 lines, then a second solid cut by a word.
    const std::string bad =
        ascii_twin(part) + "solid bad\nfacet normal 0 0 1\nouter loop\n" + "vertex 1 blah 3\n";
    ByteReader in = make_memory_reader(bad, 4096);
    const InputShape shape = detect_input_form(in, static_cast<long long>(bad.size()));
    InputFault fault;
    ASSERT_FALSE(check_part(in, shape, fault));
    EXPECT_EQ(fault.kind, FaultKind::not_a_number);
    EXPECT_EQ(fault.place, FaultPlace::line);
    EXPECT_EQ(fault.where, 20);
}

// Measured step by step, or with `memo_slots` (not 0) straight from the
// buffer where it can be; text whatever its bytes.
struct TextMeasure {
    bool read;
    PartExtent extent;
    EndOutlines outlines;
    InputFault fault;
    long long buffered_facets;
};

TextMeasure measure_text(const std::string& text, TubeAxis axis, std::size_t capacity,
                         std::size_t memo_slots) {
    ByteReader in = make_memory_reader(text, capacity);
    const InputShape shape{InputForm::ascii, static_cast<long long>(text.size())};
    std::vector<LinePointSlot> slots(std::max<std::size_t>(memo_slots, 1));
    BufferedTextState state = make_buffered_text_state(slots.data(), slots.size());
    TextMeasure m{};
    PassContext context;
    context.text_reading = memo_slots != 0 ? &state : nullptr;
    m.read = measure_part(in, shape, axis, m.extent, &m.outlines, m.fault, context);
    m.buffered_facets = state.buffered_facets;
    return m;
}

std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

void expect_same_boxes(const Box& a, const Box& b) {
    for (const auto& [p, q] : {std::pair{a.x, b.x}, std::pair{a.y, b.y}, std::pair{a.z, b.z}}) {
        EXPECT_EQ(bits(p.low), bits(q.low));
        EXPECT_EQ(bits(p.high), bits(q.high));
    }
}

void expect_same_edges(const std::vector<OutlineEdge>& a, const std::vector<OutlineEdge>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (const auto& [p, q] : {std::pair{a[i].from, b[i].from}, std::pair{a[i].to, b[i].to}}) {
            EXPECT_EQ(bits(p.y), bits(q.y));
            EXPECT_EQ(bits(p.z), bits(q.z));
        }
    }
}

// Random meshes in every layout the text reader takes, now and then with
// a fault, several solids in some, measured along either axis: from the
// buffer, the extent, the ends' outlines and any fault are the
// step-by-step ones. A few corners repeat so that the outlines hold edges.
TEST(PartExtentTest, RandomTextMeasuresAsStepByStep) {
    std::mt19937_64 random(23);
    std::vector<std::string> numbers = {"0",
                                        "-0",
                                        "1",
                                        "-1",
                                        "2.5",
                                        "1.000000e+00",
                                        "-1.000000e+00",
                                        "0.12345678901234567890",
                                        "1e-40",
                                        "9.999999e+37"};
    char number[32];
    for (int i = -8; i <= 8; ++i) {
        std::snprintf(number, sizeof number, "%e", 0.375 * i);
        numbers.push_back(number);
    }
    std::vector<std::string> with_faults = numbers;
    with_faults.insert(with_faults.end(), {"1.5x", "nan", "1e39", "3.402824e+38"});
    int completed = 0;
    long long buffered = 0, edges = 0;
    for (int mesh = 0; mesh < 400; ++mesh) {
        const std::vector<std::string>& pool = mesh % 3 == 0 ? with_faults : numbers;
        std::string text = random_mesh(random, pool);
        if (mesh % 5 == 0) {
            text += random_mesh(random, pool);
        }
        const TubeAxis axis = mesh % 2 == 0 ? TubeAxis::y : TubeAxis::x;
        const TextMeasure stepwise = measure_text(text, axis, 1 << 16, 0);
        completed += stepwise.read ? 1 : 0;
        edges += static_cast<long long>(stepwise.outlines.near_edges.size() +
                                        stepwise.outlines.far_edges.size());
        for (const std::size_t capacity : {std::size_t{1} << 16, std::size_t{1100}}) {
            const TextMeasure fast =
                measure_text(text, axis, capacity, mesh % 4 < 2 ? line_point_memo_slots : 1);
            ASSERT_EQ(fast.read, stepwise.read);
            EXPECT_EQ(fast.extent.facets, stepwise.extent.facets);
            expect_same_boxes(fast.extent.box, stepwise.extent.box);
            EXPECT_EQ(bits(fast.outlines.x.low), bits(stepwise.outlines.x.low));
            EXPECT_EQ(bits(fast.outlines.x.high), bits(stepwise.outlines.x.high));
            expect_same_edges(fast.outlines.near_edges, stepwise.outlines.near_edges);
            expect_same_edges(fast.outlines.far_edges, stepwise.outlines.far_edges);
            EXPECT_EQ(fast.outlines.near_walls, stepwise.outlines.near_walls);
            EXPECT_EQ(fast.outlines.far_walls, stepwise.outlines.far_walls);
            if (!stepwise.read) {
                EXPECT_EQ(fast.fault.kind, stepwise.fault.kind);
                EXPECT_EQ(fast.fault.place, stepwise.fault.place);
                EXPECT_EQ(fast.fault.where, stepwise.fault.where);
                EXPECT_EQ(token_text(fast.fault.found), token_text(stepwise.fault.found));
            }
            if (::testing::Test::HasFailure()) {
                FAIL() << "mesh " << mesh << ":\n" << text;
            }
            buffered += fast.buffered_facets;
        }
    }
    EXPECT_GT(completed, 200);
    EXPECT_GT(buffered, 3000);
    EXPECT_GT(edges, 100);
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
    ASSERT_FALSE(check_part(in, shape, fault));
    EXPECT_EQ(fault.place, FaultPlace::facet);
    EXPECT_EQ(fault.where, 2);
    EXPECT_TRUE(extent_is_finite(PartExtent{})); // no facets: nothing to find
}

} // namespace
} // namespace tubewrap
