#include "conversion/fused_text/buffered_reading.h"
#include "source/input_fault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// A reader at the start of text in a well-filled buffer.
struct TextAt {
    ByteReader in;
    AsciiReader reader;
    explicit TextAt(const std::string& text) : in(make_memory_reader(text, 1 << 12)) {
        ensure_available(in, facet_window);
        reader.in = &in;
        reader.every_solid = true;
    }
};

struct OwnedState {
    std::vector<LinePointSlot> slots;
    BufferedTextState state;
    explicit OwnedState(std::size_t count = line_point_memo_slots)
        : slots(count), state(make_buffered_text_state(slots.data(), count)) {}
};

std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

const std::string padding = "\n" + std::string(1100, ' ') + "endsolid\n";

TEST(FacetFromBuffer, ReadsCommonFacetsAsTheTextReaderDoes) {
    const char* const facets[] = {
        "  facet normal -9.975004e-01 0.000000e+00 7.062533e-02\n    outer loop\n"
        "      vertex -2.500000e+01 0.000000e+00 1.750000e+00\n"
        "      vertex -2.495000e+01 0.000000e+00 1.753521e+00\n"
        "      vertex -2.495000e+01 5.000000e-02 1.753520e+00\n    endloop\n  endfacet",
        "facet normal -1.000000E+00 +0.000000e+00 -0.000000e-00\r\n outer loop\r\n"
        "  vertex -2.500000e+01 5.000000e-02 1.778176e+00\r\n  vertex 1.5 2.5 3.5\r\n"
        "  vertex -0 +7 .5\r\n endloop\r\n endfacet",
        "\tFACET\tNORMAL 5. 1e5 1E+05\n\t\tOUTER LOOP\n\t\t\tVERTEX 25.000000 0.000000 -3.141593"
        "\n\t\t\tVERTEX 1 2 3\n\t\t\tVERTEX 1 2 3\n\t\tENDLOOP\n\tENDFACET",
        "x y 9.999999e+37 -9.999999e-99 1e-5 a b v 1 2 3 v\n1\n2\n3 v 1 2 3 c d",
        "facet normal 0 0 1\router loop\rvertex 1e-5 -2.5e+3 3.25\rvertex 1 2 3\r"
        "vertex 1 2 3\rendloop\rendfacet",
    };
    for (const char* facet : facets) {
        SCOPED_TRACE(facet);
        const std::string text = std::string(facet) + padding;
        // The text reader's reading, once.
        TextAt stepwise(text);
        Facet expected;
        FacetProgress progress;
        InputFault fault;
        ASSERT_EQ(read_ascii_facet(stepwise.reader, expected, progress, fault),
                  FacetReadStatus::facet);
        OwnedState owned;
        // Twice from the buffer: the second time its lines come from the memo.
        for (int round = 0; round < 2; ++round) {
            TextAt fast(text);
            Facet facet_read;
            ASSERT_TRUE(read_buffered_facet(fast.reader, owned.state, facet_read));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(bits(facet_read.vertices[i].x), bits(expected.vertices[i].x));
                EXPECT_EQ(bits(facet_read.vertices[i].y), bits(expected.vertices[i].y));
                EXPECT_EQ(bits(facet_read.vertices[i].z), bits(expected.vertices[i].z));
                EXPECT_EQ(fast.reader.vertex_lines[i], stepwise.reader.vertex_lines[i]);
            }
            EXPECT_EQ(fast.in.pos, stepwise.in.pos);
            EXPECT_EQ(fast.in.line, stepwise.in.line);
            EXPECT_EQ(token_text(fast.reader.first), token_text(stepwise.reader.first));
            EXPECT_EQ(token_text(fast.reader.second), token_text(stepwise.reader.second));
        }
        EXPECT_EQ(owned.state.buffered_facets, 2);
        EXPECT_EQ(owned.state.line_memo_hits, 3);
    }
}

// Whatever the text reader must decide (an end marker, a word where a
// number belongs, a long token, a number for the exact reader or out of
// range, a facet beyond the scan) is left to it, nothing taken.
TEST(FacetFromBuffer, LeavesEverythingElseToTheTextReader) {
    const std::string vertices =
        " outer loop vertex 1 2 3 vertex 1 2 3 vertex 1 2 3 endloop endfacet";
    const std::string cases[] = {
        "endsolid x",
        "ENDSOLID",
        "facetfacetfacetf normal 0 0 1" + vertices,
        "facet normal 1.5x 0 1" + vertices,
        "facet normal 1.000000e+00x 0 1" + vertices,
        "facet normal nan 0 1" + vertices,
        "facet normal 0.12345678901234567890 0 1" + vertices,
        "facet normal 3.402824e+38 0 1" + vertices,
        "facet normal 1.000000e+38 0 1" + vertices,
        "facet normal 1e39 0 1" + vertices,
        "fac\x01t normal 0 0 1" + vertices,
        "facet normal 0 0 1 outer loop vertex 1 2 1.000000e+38" +
            std::string(" vertex 1 2 3 vertex 1 2 3 endloop endfacet"),
        "facet normal 0 0 1 outer loop vertex 1 2 3 vertex 1 2 3 vertex 1 2 3" +
            std::string("endloop endfacet"),
        "facet normal 0 0 1 outer loop vertex 1 2" + std::string(1000, ' ') +
            "3 vertex 1 2 3 vertex 1 2 3 endloop endfacet",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        OwnedState owned;
        TextAt fast(c + padding);
        Facet facet;
        EXPECT_FALSE(read_buffered_facet(fast.reader, owned.state, facet));
        EXPECT_EQ(fast.in.pos, 0u);
        EXPECT_EQ(fast.in.line, 1);
        EXPECT_EQ(owned.state.buffered_facets, 0);
    }
    // A facet that ends within the last bytes buffered, which the scan
    // keeps clear of.
    OwnedState owned;
    TextAt fast("facet normal 0 0 1" + vertices + "\nendsolid\n");
    Facet facet;
    EXPECT_FALSE(read_buffered_facet(fast.reader, owned.state, facet));
}

// Every facet of a text, read straight from the buffer where it can be
// (with a memo of `slots`), else by the text reader, as the passes read.
struct AllFacets {
    std::vector<Facet> facets;
    long long line = 0;
    long long buffered_facets = 0, line_memo_hits = 0;
};

AllFacets read_all(const std::string& text, std::size_t slots) {
    ByteReader in = make_memory_reader(text, 1 << 12);
    AsciiReader reader;
    reader.in = &in;
    InputFault fault;
    EXPECT_TRUE(open_ascii_stl(reader, fault));
    OwnedState owned(std::max<std::size_t>(slots, 1));
    AllFacets all;
    for (;;) {
        buffer_facet_window(in);
        Facet facet;
        FacetProgress progress;
        if ((slots != 0 && read_buffered_facet(reader, owned.state, facet)) ||
            read_ascii_facet(reader, facet, progress, fault) == FacetReadStatus::facet) {
            all.facets.push_back(facet);
            continue;
        }
        break;
    }
    all.line = in.line;
    all.buffered_facets = owned.state.buffered_facets;
    all.line_memo_hits = owned.state.line_memo_hits;
    return all;
}

// With one slot every line meets the one kept before it. Lines of 53
// bytes, so that a line's window holds it, the line end after it and the
// three bytes of the next line, which start alike: a line and its repeat
// have the same window. Each pair differs where the reading
// decides (a digit, a number going on, a line end; a line that reads to
// the window's end, so that the byte after it decides, is never kept).
TEST(FacetFromBuffer, SingleSlotMemoTakesOnlyTheSameLine) {
    // Spaces after the keyword, so that the reading ends at the line's end.
    const auto padded = [](const std::string& keyword, const std::string& numbers) {
        return keyword + std::string(53 - keyword.size() - numbers.size(), ' ') + numbers;
    };
    const std::string keyword = "\nvertex ";
    const std::string x = "1.00000000000000 ", y = "2.00000000000000 ";
    const std::string z(line_window_size - keyword.size() - x.size() - y.size(), '3');
    const std::string last = padded("\nvertex", "7 7 7");
    const auto facet = [&last](const std::string& first, const std::string& second) {
        return "facet normal 0 0 1\nouter loop" + first + second + last + "\nendloop\nendfacet\n";
    };
    const struct {
        std::string a, b;
        int hits; // in facets A A, A B, B B: the repeats of A and of B
    } pairs[] = {
        {padded("\nvertex", "1 2 3"), padded("\nvertex", "1 2 4"), 2},
        {padded("\nvertex", "1 2 3"), padded("\nvertex", "1 2 34"), 2},
        {padded("\nvertex", "1 2 3"), padded("\nvertex", "1 2 3e0"), 2},
        {padded("\nvertex", "1 2 3"), padded("\nvertex", "1\n2 3"), 2},
        {padded("\nvertex", "1 2 3"), padded("\nvertex\n", "1 2 3"), 2},
        // Never kept, these leave the last line of each facet to hit.
        {keyword + x + y + z, keyword + x + y + z + "7", 2},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE("pair " + std::to_string(&pair - pairs));
        const std::string text = "solid s\n" + facet(pair.a, pair.a) + facet(pair.a, pair.b) +
                                 facet(pair.b, pair.b) + "endsolid s" + padding;
        const AllFacets stepwise = read_all(text, 0);
        const AllFacets fast = read_all(text, 1);
        ASSERT_EQ(stepwise.facets.size(), 3u);
        ASSERT_EQ(fast.facets.size(), 3u);
        for (std::size_t f = 0; f < 3; ++f) {
            for (int i = 0; i < 3; ++i) {
                const Point& got = fast.facets[f].vertices[i];
                const Point& expected = stepwise.facets[f].vertices[i];
                EXPECT_EQ(bits(got.x), bits(expected.x));
                EXPECT_EQ(bits(got.y), bits(expected.y));
                EXPECT_EQ(bits(got.z), bits(expected.z));
            }
        }
        EXPECT_EQ(fast.line, stepwise.line);
        EXPECT_EQ(fast.buffered_facets, 3);
        EXPECT_EQ(fast.line_memo_hits, pair.hits);
    }
}

} // namespace
} // namespace tubewrap
