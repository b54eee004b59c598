#include "app/console_echo.h"
#include "conversion/conversion_run.h"
#include "conversion/part_conversion.h"
#include "reference/bent_mesh_check.h"
#include "refine/same_survey.h"
#include "run/output_size.h"
#include "stl/facet_builders.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tubewrap {
namespace {

// The text with its "facet normal" lines left out.
std::string without_normal_lines(const std::string& text) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        if (!line.starts_with("  facet normal ")) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

// Converts every way: step by step; and where facets may be taken from
// the buffer, with the full memo and with a single slot (every vertex line
// collides), each on the text as it is and with room after it so that
// short inputs are in reach of the buffered path. All must agree to the
// byte. Returns the buffered run with room and the full memo.
Converted convert(const std::string& text, float radius, std::size_t read_capacity = 1 << 16,
                  bool every_solid = false) {
    const Converted stepwise = convert_stepwise(text, radius, read_capacity, every_solid);
    EXPECT_EQ(stepwise.stats.buffered_facets, 0) << text;
    Converted buffered{};
    for (std::size_t slots : {std::size_t{1}, line_text_memo_slots}) {
        for (const std::string& variant : {text, with_room_after(text)}) {
            ConversionSetup setup;
            setup.memo_slots = slots;
            setup.read_capacity = read_capacity;
            setup.console_capacity = 100;
            setup.every_solid = every_solid;
            buffered = convert_text(variant, radius, setup);
            EXPECT_EQ(buffered.outcome, stepwise.outcome) << text;
            EXPECT_EQ(buffered.output, stepwise.output) << text;
            EXPECT_EQ(buffered.console, stepwise.console) << text;
            EXPECT_EQ(buffered.solids, stepwise.solids) << text;
            EXPECT_EQ(buffered.stats.buffered_facets + buffered.stats.stepwise_facets,
                      stepwise.stats.stepwise_facets)
                << text;
        }
    }
    // Normals computed from the bent facets: the fused path must agree with
    // the facet-by-facet one there too, and change nothing but the normal
    // lines (the memo keeps the bent corners the normal is made from).
    ConversionSetup computed;
    computed.path = FacetPath::stepwise_only;
    computed.read_capacity = read_capacity;
    computed.normals = NormalSource::from_bent_vertices;
    computed.every_solid = every_solid;
    const Converted computed_stepwise = convert_text(text, radius, computed);
    computed.path = FacetPath::buffered_where_possible;
    for (std::size_t slots : {std::size_t{1}, line_text_memo_slots}) {
        computed.memo_slots = slots;
        const Converted computed_buffered = convert_text(with_room_after(text), radius, computed);
        EXPECT_EQ(computed_buffered.outcome, computed_stepwise.outcome) << text;
        EXPECT_EQ(computed_buffered.output, computed_stepwise.output) << text;
    }
    EXPECT_EQ(computed_stepwise.outcome, stepwise.outcome) << text;
    EXPECT_EQ(without_normal_lines(computed_stepwise.output), without_normal_lines(stepwise.output))
        << text;
    return buffered;
}

const std::string two_facets = "solid Part1\n"
                               "  facet normal -0 0 1\n"
                               "    outer loop\n"
                               "      vertex 25 2 -3\n"
                               "      vertex 0 0 0\n"
                               "      vertex -25 2 -3\n"
                               "    endloop\n"
                               "  endfacet\n"
                               "  facet normal 0.123456789 0 1\n"
                               "    outer loop\n"
                               "      vertex 25 2 -3\n"
                               "      vertex 0 0 0\n"
                               "      vertex -25 2 -3\n"
                               "    endloop\n"
                               "  endfacet\n"
                               "endsolid Part1\n";

std::string facet_lines(const char* normal) {
    return std::string("  facet normal ") + normal +
           "\r\n"
           "    outer loop \r\n"
           "      vertex   2.2533001E+001 2.0000000E+000 -8.7536196E+000\r\n"
           "      vertex   3.0616169E-015 0.0000000E+000 0.0000000E+000\r\n"
           "      vertex   -2.2533001E+001 2.0000000E+000 -8.7536196E+000\r\n"
           "    endloop \r\n"
           "  endfacet \r\n";
}

const std::string two_facets_bent =
    "solid\r\n" + facet_lines("0.0000000E+000 0.0000000E+000 1.0000000E+000") +
    facet_lines("1.2345679E-001 0.0000000E+000 1.0000000E+000") + "endsolid\r\n";

TEST(ConvertFacets, WritesEveryLineAndEchoesProgress) {
    Converted c = convert(two_facets, 50.0f);
    EXPECT_EQ(c.outcome, ConversionOutcome::completed);
    // Both facets from the buffer; the second repeats the first's vertex
    // lines, so some come from the memo.
    EXPECT_EQ(c.stats.buffered_facets, 2);
    EXPECT_GT(c.stats.line_memo_hits, 0);
    EXPECT_EQ(c.output, two_facets_bent);
    EXPECT_EQ(c.console, "solid\nprinted..\nfacetnormal\nprinted..\nfacetnormal\nprinted..\n"
                         "endsolidPart1");
}

TEST(ConvertFacets, ReadsByPositionNotByLineOrKeyword) {
    // Upper case, one facet per line, other words in keyword places, CR LF
    // line ends and a tiny read buffer: all convert to the same text.
    const std::string variants[] = {
        "SOLID\nFACET NORMAL -0 0 1 OUTER LOOP VERTEX 25 2 -3 VERTEX 0 0 0 VERTEX -25 2 -3 "
        "ENDLOOP ENDFACET\nFACET NORMAL 0.123456789 0 1 OUTER LOOP VERTEX 25 2 -3 VERTEX 0 0 0 "
        "VERTEX -25 2 -3 ENDLOOP ENDFACET\nENDSOLID\n",
        "solid\r\nx y -0 0 1\r\na b\r\nv 25 2 -3\r\nv 0 0 0\r\nv -25 2 -3\r\nc\r\nd\r\n"
        "x y 0.123456789 0 1 a b v 25 2 -3 v 0 0 0 v -25 2 -3 c d endsolid",
    };
    for (const std::string& text : variants) {
        const Converted c = convert(text, 50.0f);
        EXPECT_EQ(c.output, two_facets_bent) << text;
        EXPECT_EQ(c.stats.buffered_facets, 2) << text;
    }
    EXPECT_EQ(convert(two_facets, 50.0f, 3).output, two_facets_bent);
}

TEST(ConvertFacets, StopsAtTheFirstEndMarker) {
    Converted c = convert("solid\nendsolid\n", 100.0f);
    EXPECT_EQ(c.outcome, ConversionOutcome::completed);
    EXPECT_EQ(c.output, "solid\r\nendsolid\r\n");
    EXPECT_EQ(c.console, "solid\nprinted..\nendsolid");

    c = convert("solid a\nENDSOLID a\nsolid b\nfacet normal oops\n", 100.0f);
    EXPECT_EQ(c.outcome, ConversionOutcome::completed);
    EXPECT_EQ(c.output, "solid\r\nendsolid\r\n");
}

// two_facets between its solid and endsolid lines: 14 lines.
const std::string two_facets_body = two_facets.substr(
    two_facets.find('\n') + 1, two_facets.rfind("endsolid") - (two_facets.find('\n') + 1));

// The bent text of two_facets_body read `bodies` times into one solid.
std::string bent_bodies(int bodies) {
    std::string text = "solid\r\n";
    for (int i = 0; i < bodies; ++i) {
        text += facet_lines("0.0000000E+000 0.0000000E+000 1.0000000E+000") +
                facet_lines("1.2345679E-001 0.0000000E+000 1.0000000E+000");
    }
    return text + "endsolid\r\n";
}

// Solids one after another, as files put together give them.
struct Solids {
    const char* name;
    std::string text;
    unsigned long long solids; // reading every solid
    int bodies;                // two_facets_body read this many times, so
    int first_bodies;          // and stopping at the first end marker
};

const std::string& body = two_facets_body;
const Solids solids_cases[] = {
    {"named, a line end between",
     "solid a\n" + body + "endsolid a\nsolid b\n" + body + "endsolid b\n", 2, 2, 1},
    {"no names, nothing after the last marker",
     "solid\n" + body + "endsolid\nsolid\n" + body + "endsolid", 2, 2, 1},
    {"blank lines and CR LF between",
     "solid a\r\n" + body + "endsolid a\r\n\r\n \t\r\n\nsolid b\r\n" + body + "endsolid b\r\n\r\n",
     2, 2, 1},
    // The marker's name is the rest of its line, whatever words it holds.
    {"upper case, names of several words",
     "SOLID my part\n" + body + "ENDSOLID my solid part\nSOLID solid two\n" + body +
         "ENDSOLID solid two\n",
     2, 2, 1},
    {"three",
     "solid a\n" + body + "endsolid a\nsolid b\n" + body + "endsolid b\nsolid c\n" + body +
         "endsolid c\n",
     3, 3, 1},
    {"three, the middle one empty",
     "solid a\n" + body + "endsolid a\nsolid\nendsolid\nsolid c\n" + body + "endsolid c\n", 3, 2,
     1},
    {"the first empty", "solid a\nendsolid a\nsolid b\n" + body + "endsolid b\n", 2, 1, 0},
    // After the last solid, words that open none are not read.
    {"other words after the last",
     "solid a\n" + body + "endsolid a\nsolid b\n" + body + "endsolid b\nnotes\nfacet normal oops\n",
     2, 2, 1},
    {"a word other than solid before the next",
     "solid a\n" + body + "endsolid a\nsolids\nsolid b\n" + body + "endsolid b\n", 1, 1, 1},
};

TEST(ConvertSolids, ReadsEverySolidIntoOneOrStopsAtTheFirst) {
    for (const Solids& c : solids_cases) {
        SCOPED_TRACE(c.name);
        for (const bool every_solid : {false, true}) {
            SCOPED_TRACE(every_solid ? "every solid" : "the first");
            const int bodies = every_solid ? c.bodies : c.first_bodies;
            for (std::size_t capacity : {std::size_t{1} << 16, std::size_t{3}}) {
                const Converted run = convert(c.text, 50.0f, capacity, every_solid);
                EXPECT_EQ(run.outcome, ConversionOutcome::completed);
                EXPECT_EQ(run.output, bent_bodies(bodies));
                EXPECT_EQ(run.solids, every_solid ? c.solids : 1u);
                EXPECT_EQ(run.facets_read, 2u * static_cast<unsigned>(bodies));
                EXPECT_EQ(run.facets_written, run.facets_read);
                if (capacity > 3 && bodies > c.first_bodies) {
                    // The buffered path took facets of a later solid too.
                    EXPECT_GT(run.stats.buffered_facets, 2 * c.first_bodies);
                }
            }
        }
    }
}

float float_at(const std::string& bytes, std::size_t at) {
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

TEST(ConvertSolids, BinaryOutputHoldsEverySolid) {
    for (const Solids& c : solids_cases) {
        SCOPED_TRACE(c.name);
        ConversionSetup setup;
        setup.output = OutputForm::binary;
        setup.every_solid = true;
        const Converted run = convert_text(c.text, 50.0f, setup);
        ASSERT_EQ(run.outcome, ConversionOutcome::completed);
        const std::size_t facets = 2 * static_cast<std::size_t>(c.bodies);
        EXPECT_EQ(run.facets_written, facets);
        ASSERT_EQ(run.output.size(), 84 + 50 * facets);
        EXPECT_TRUE(run.output.starts_with("test header"));
        for (std::size_t f = 0; f < facets; ++f) {
            SCOPED_TRACE(testing::Message() << "facet " << f + 1);
            const std::size_t at = 84 + 50 * f;
            // Normals as read: -0 0 1, then 0.123456789 0 1.
            EXPECT_EQ(float_at(run.output, at), f % 2 == 0 ? -0.0f : 0.123456789f);
            EXPECT_EQ(float_at(run.output, at + 8), 1.0f);
            // The first vertex, 25 2 -3, bent onto radius 50.
            EXPECT_NEAR(float_at(run.output, at + 12), 22.533001, 1e-5);
            EXPECT_EQ(float_at(run.output, at + 16), 2.0f);
            EXPECT_NEAR(float_at(run.output, at + 20), -8.7536196, 1e-5);
            // Each body's facets the same as the first's.
            EXPECT_EQ(run.output.substr(at, 50), run.output.substr(84 + 50 * (f % 2), 50));
        }
    }
}

TEST(ConvertSolids, FaultsInALaterSolidGiveTheirLine) {
    struct Bad {
        std::string text;
        std::string message;
    };
    // Lines 2 to 15 are the first body; its marker is on line 16.
    const Bad bad_inputs[] = {
        {"solid a\n" + body +
             "endsolid a\nsolid b\nfacet normal 0 0 1\nouter loop\n"
             "vertex 1 blah 3\n",
         "Input error at line 20: expected a number, found \"blah\"\n"},
        {"solid a\n" + body + "endsolid a\nsolid b\n" + body,
         "Input error at line 32: the input ends before the end marker \"endsolid\"\n"},
        {"solid a\n" + body + "endsolid a\nsolid b",
         "Input error at line 17: the input ends before the end marker \"endsolid\"\n"},
        {"solid a\r\n" + body + "endsolid a\r\n\r\nsolid b\r\n" + body +
             "endsolid b\r\n\rsolid c\nfacet normal 0 1e39 1\n",
         "Input error at line 36: a number is beyond single precision range\n"},
    };
    for (const Bad& bad : bad_inputs) {
        for (std::size_t capacity : {std::size_t{1} << 16, std::size_t{3}, std::size_t{4}}) {
            const Converted every = convert(bad.text, 50.0f, capacity, true);
            EXPECT_EQ(every.outcome, ConversionOutcome::input_error) << bad.text;
            EXPECT_TRUE(every.console.ends_with(bad.message)) << bad.text << "\n--\n"
                                                              << every.console;
            // Stopping at the first marker, nothing of the second is read.
            const Converted first = convert(bad.text, 50.0f, capacity);
            EXPECT_EQ(first.outcome, ConversionOutcome::completed) << bad.text;
            EXPECT_EQ(first.output, bent_bodies(1)) << bad.text;
        }
    }
}

// A folder opened for reading is how a read fails on Unix; Windows opens
// no folder as a file.
#ifndef _WIN32
// More solids may lie past a read that fails after an end marker, so
// reading every solid that is a fault; stopping at the first, it is not
// reached.
TEST(ConvertSolids, AReadThatFailsAfterTheMarkerIsAFault) {
    const int folder = ::open(".", O_RDONLY);
    ASSERT_GE(folder, 0);
    const std::string text = "solid a\n" + body + "endsolid a\n";
    for (const bool every_solid : {false, true}) {
        SCOPED_TRACE(every_solid ? "every solid" : "the first");
        // The text is buffered; reading the folder for more fails.
        std::vector<char> storage(4096 + read_padding);
        ByteReader in = make_fd_reader(folder, storage.data(), 4096);
        std::memcpy(storage.data(), text.data(), text.size());
        in.end = text.size();
        std::string output;
        ByteWriter out = make_capture_writer(output);
        ConversionSettings settings;
        settings.bend.radius = 50.0f;
        settings.every_solid = every_solid;
        PassContext context;
        const ConversionResult result =
            convert_part(in, {InputForm::ascii, -1}, out, settings, context);
        if (every_solid) {
            EXPECT_EQ(result.outcome, ConversionOutcome::input_error);
            EXPECT_EQ(result.fault.kind, FaultKind::read_failed);
            EXPECT_EQ(result.fault.error, EISDIR);
            EXPECT_EQ(result.fault.where, 17);
        } else {
            EXPECT_EQ(result.outcome, ConversionOutcome::completed);
            flush_writer(out);
            EXPECT_EQ(output, bent_bodies(1));
        }
    }
    ::close(folder);
}
#endif

TEST(ConvertFacets, EndMarkerWithoutNameEchoesThePreviousSecondWord) {
    std::string text = two_facets.substr(0, two_facets.rfind("endsolid")) + "endsolid";
    Converted c = convert(text, 50.0f);
    EXPECT_EQ(c.outcome, ConversionOutcome::completed);
    EXPECT_TRUE(c.console.ends_with("printed..\nendsolidnormal")) << c.console;
}

TEST(ConvertFacets, EchoesLongTokensCut) {
    const std::string word(1000, 'F');
    Converted c = convert("solid\n" + word +
                              " normal 0 0 1 outer loop vertex 1 2 3 vertex 1 2 3 "
                              "vertex 1 2 3 endloop endfacet endsolid",
                          100.0f);
    EXPECT_EQ(c.outcome, ConversionOutcome::completed);
    EXPECT_NE(c.console.find(word.substr(0, 299) + "normal"), std::string::npos);
    EXPECT_EQ(c.console.find(word.substr(0, 300)), std::string::npos);
}

struct BadInput {
    const char* text;
    const char* message;
};

const BadInput bad_inputs[] = {
    {"", "Input error at line 1: the input ends before the end marker \"endsolid\"\n"},
    {"solid\n\n", "Input error at line 3: the input ends before the end marker \"endsolid\"\n"},
    {"solid\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 1 2",
     "Input error at line 5: the input ends before the end marker \"endsolid\"\n"},
    {"solid\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 1 blah 3\n",
     "Input error at line 5: expected a number, found \"blah\"\n"},
    {"solid\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 1 2 3\nvertex 1 2 3\nendloop\n"
     "endfacet\nEndSolid\n",
     "Input error at line 10: the input ends before the end marker \"endsolid\"\n"},
    {"solid\nfacet normal 0 1e39 1\n", "Input error at line 2: a number is beyond single "
                                       "precision range\n"},
    {"solid\nfacet normal 0 0 1\nouter loop\nvertex -1e39 2 3\n",
     "Input error at line 4: a number is beyond single precision range\n"},
    {"solid\nfacet normal 0 0 1 outer loop\nvertex 1 2 3\nvertex 1 2 3\nvertex 1 2 3\nendloop\n"
     "endfacet\nfacet normal 1 nan 1\n",
     "Input error at line 8: expected a number, found \"nan\"\n"},
    // Old Mac files end lines with CR alone: each counts, a CR LF once.
    {"solid\rfacet normal 0 0 1\router loop\r\nvertex 1 2 3\rvertex 1 blah 3\r",
     "Input error at line 5: expected a number, found \"blah\"\n"},
    {"solid\r\r\r", "Input error at line 4: the input ends before the end marker \"endsolid\"\n"},
    // Control bytes from the input reach the console escaped.
    {"solid\nfacet normal 0 \x1b[2J\x1b]0;PWNED\x07\x7f 1\n",
     "Input error at line 2: expected a number, found \"\\x1B[2J\\x1B]0;PWNED\\x07\\x7F\"\n"},
    // A name after the keyword on the same line as the facets swallows them.
    {"solid x facet normal 0 0 1 outer loop vertex 1 2 3\n",
     "Input error at line 2: the input ends before the end marker \"endsolid\"\n"},
};

TEST(ConvertFacets, StopsAndSaysWhereTheInputIsBad) {
    for (const BadInput& bad : bad_inputs) {
        // Tiny read buffers put a CR at a buffer's end, its LF (or not) after.
        for (std::size_t capacity : {std::size_t{1} << 16, std::size_t{3}, std::size_t{4}}) {
            Converted c = convert(bad.text, 100.0f, capacity);
            EXPECT_EQ(c.outcome, ConversionOutcome::input_error) << bad.text;
            EXPECT_TRUE(c.console.ends_with(bad.message)) << bad.text << "\n--\n" << c.console;
        }
    }
}

TEST(ConvertFacets, ErrorsStartOnALineOfTheirOwn) {
    // The end marker's echo leaves the line open; nothing else here does.
    Converted c = convert("solid\nfacet normal 0 0 1 outer loop vertex 1 2 3 vertex 1 2 3 "
                          "vertex 1 2 3 endloop endfacet\nfacet normal 1 nan 1\n",
                          100.0f);
    EXPECT_EQ(c.console, "solid\nprinted..\nfacetnormal\nprinted..\n"
                         "Input error at line 3: expected a number, found \"nan\"\n");
}

TEST(ConvertFacets, EchoShowsControlBytesEscaped) {
    // In the keyword places the bytes are taken as words and echoed; a
    // terminal must not see them raw. Bytes from 0x80 up pass (UTF-8).
    const std::string facet = " 0 0 1 outer loop vertex 1 2 3 vertex 1 2 3 vertex 1 2 3 "
                              "endloop endfacet\n";
    Converted c = convert("solid\x1b]0;T\x07\n\x1b[2J n\x7f" + facet + "facet n\xc3\xa9" + facet +
                              "endsolid \x01name\n",
                          100.0f);
    EXPECT_EQ(c.outcome, ConversionOutcome::completed);
    EXPECT_EQ(c.console, "solid\\x1B]0;T\\x07\nprinted..\n\\x1B[2Jn\\x7F\nprinted..\n"
                         "facetn\xc3\xa9\nprinted..\nendsolid\\x01name");
}

TEST(ConvertFacets, RefusesABendThatLeavesSinglePrecision) {
    // 6e38 from the axis, one radian round: the new x is about 5e38. With
    // radius 1e38 the new z is about -5.3e38: finite as a double, but not
    // as the float every reader takes it for.
    const struct {
        const char* vertex;
        float radius;
    } cases[] = {{"3e38 0 3e38", 3e38f}, {"3.4e38 0 3.4e38", 1e38f}};
    for (const auto& bend : cases) {
        Converted c = convert(std::string("solid\nfacet normal 0 0 1\nouter loop\nvertex ") +
                                  bend.vertex + "\n",
                              bend.radius);
        EXPECT_EQ(c.outcome, ConversionOutcome::input_error) << bend.vertex;
        EXPECT_TRUE(c.console.ends_with(
            "Input error at line 4: the vertex bends to a point beyond single precision range\n"))
            << c.console;
    }
}

TEST(ConvertFacets, StopsWhenTheOutputCannotBeWritten) {
    int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    std::string many = "solid\n";
    for (int i = 0; i < 100; ++i) {
        many += "facet normal 0 0 1 outer loop vertex 1 2 3 vertex 1 2 3 vertex 1 2 3 endloop "
                "endfacet\n";
    }
    many += "endsolid\n";
    std::vector<LineTextSlot> slots(64);
    FusedTextState memo = make_fused_text_state(slots.data(), slots.size());
    for (FacetPath path : {FacetPath::stepwise_only, FacetPath::buffered_where_possible}) {
        std::string console_text;
        ByteReader in = make_memory_reader(many);
        char storage[1024];
        ByteWriter out = make_fd_writer(full, storage, sizeof storage);
        ByteWriter console = make_capture_writer(console_text);
        ConversionSettings settings;
        settings.bend.radius = 10.0f;
        settings.path = path;
        PassContext context;
        context.fused_text = &memo;
        context.echo = console_echo(console);
        EXPECT_EQ(convert_part(in, {InputForm::ascii, -1}, out, settings, context).outcome,
                  ConversionOutcome::output_error);
        EXPECT_NE(out.error, 0);
        EXPECT_LT(in.line, 100); // it stopped early instead of reading on
    }
    ::close(full);
}

// A closed box from `low` to `high`, each face turned outwards.
std::vector<Facet> box_facets(Point low, Point high) {
    const Point c[8] = {{low.x, low.y, low.z},    {high.x, low.y, low.z}, {high.x, high.y, low.z},
                        {low.x, high.y, low.z},   {low.x, low.y, high.z}, {high.x, low.y, high.z},
                        {high.x, high.y, high.z}, {low.x, high.y, high.z}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<Facet> facets;
    for (const auto& f : faces) {
        facets.push_back(triangle(c[f[0]], c[f[1]], c[f[2]]));
    }
    return facets;
}

bool has_corners_read_as_one(const reference::MeshFacet& facet) {
    const auto& v = facet.vertices;
    return v[0] == v[1] || v[1] == v[2] || v[2] == v[0];
}

reference::MeshReading read_output(const Converted& converted) {
    return reference::read_mesh(with_count(converted));
}

// A plane one unit in the last place beside a corner would cut slivers
// off the facets there, whose pieces cannot be told apart once written.
// The corner lies on the plane instead: nothing is cut, and the box comes
// out as it does with no planes at all.
TEST(ConvertCuts, ACornerWithinRoundingOfAPlaneLiesOnIt) {
    const float corner = 10.0000095367431640625f; // 10 plus ten units in the last place
    const float plane = std::nextafter(corner, 20.0f);
    CutPlanes planes;
    planes.spacing = plane; // planes at 0, the one beside the corner and 20.00002
    // So large a tube bends the box all but flat: the new x is the old.
    const float radius = 1e9f;
    const std::string part = binary_file(box_facets({corner, 0, 0}, {19, 5, 2}));
    for (const OutputForm form : {OutputForm::ascii, OutputForm::binary}) {
        SCOPED_TRACE(form == OutputForm::ascii ? "text" : "binary");
        ConversionSetup setup;
        setup.output = form;
        setup.normals = NormalSource::from_bent_vertices;
        const Converted whole = convert_bytes(part, InputForm::binary, radius, setup);
        setup.cuts = &planes;
        const Converted cut = convert_bytes(part, InputForm::binary, radius, setup);
        ASSERT_EQ(cut.outcome, ConversionOutcome::completed);
        EXPECT_EQ(cut.facets_written, 12u);
        EXPECT_EQ(with_count(cut), with_count(whole));
    }
}

// A closed plate between z = 0 and z = 2 over a polygon turning counter-
// clockwise seen from above: its top and bottom fanned from the first
// corner, a wall of two facets on each side.
std::vector<Facet> plate_facets(const std::vector<std::array<float, 2>>& outline) {
    const auto at = [&outline](std::size_t i, float z) {
        return Point{outline[i][0], outline[i][1], z};
    };
    std::vector<Facet> facets;
    for (std::size_t i = 1; i + 1 < outline.size(); ++i) {
        facets.push_back(triangle(at(0, 2), at(i, 2), at(i + 1, 2)));
        facets.push_back(triangle(at(0, 0), at(i + 1, 0), at(i, 0)));
    }
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const std::size_t j = (i + 1) % outline.size();
        facets.push_back(triangle(at(i, 0), at(j, 0), at(j, 2)));
        facets.push_back(triangle(at(i, 0), at(j, 2), at(i, 2)));
    }
    return facets;
}

// A plate whose far side, in the plane x = 20, holds two corners a hair
// apart, fanned to from its tip: the needle between them meets x = 10 at
// neighbouring floats, 10.0000095 and 10.0000105, which the text's eight
// digits write as one number, 1.0000010E+001. Its pieces between them are
// left out of the text, not of the binary form, and the plate stays
// closed in either. No corner is near a plane: the planes pass through
// them.
TEST(ConvertCuts, PiecesWrittenWithNoAreaAreLeftOut) {
    const float ulp = 0x1p-20f; // at 10
    const std::vector<Facet> plate =
        plate_facets({{0, 10}, {20, 0}, {20, 10 + 20 * ulp}, {20, 10 + 22 * ulp}, {20, 20}});
    const CutPlanes planes{10.0};
    const float radius = 1e9f;
    const std::string part = binary_file(plate);
    std::size_t written[2] = {};
    for (const OutputForm form : {OutputForm::ascii, OutputForm::binary}) {
        SCOPED_TRACE(form == OutputForm::ascii ? "text" : "binary");
        ConversionSetup setup;
        setup.output = form;
        setup.normals = NormalSource::from_bent_vertices;
        setup.cuts = &planes;
        const Converted converted = convert_bytes(part, InputForm::binary, radius, setup);
        ASSERT_EQ(converted.outcome, ConversionOutcome::completed);
        const reference::MeshReading bent = read_output(converted);
        ASSERT_EQ(bent.fault, "");
        EXPECT_EQ(reference::unmatched_edge(bent.facets), "");
        for (const reference::MeshFacet& facet : bent.facets) {
            EXPECT_FALSE(has_corners_read_as_one(facet));
        }
        written[form == OutputForm::ascii ? 0 : 1] = bent.facets.size();
    }
    // Floats tell the two cut points apart; the text does not, and the
    // needle's pieces with both are gone.
    EXPECT_LT(written[0], written[1]);
    EXPECT_GT(written[0], plate.size());
}

void note_written(void* context, long long /*bytes_taken*/, unsigned long long facets_written) {
    static_cast<std::vector<unsigned long long>*>(context)->push_back(facets_written);
}

// A facet cut into many pieces tells the progress hook by what it writes:
// one coarse facet read must not leave a long refinement silent.
TEST(ConvertFacets, CutPiecesAreToldAsWritten) {
    const std::vector<Facet> facet = {{{0, 0, 1}, {{-50, 0, 0}, {50, 0, 0}, {-50, 1, 0}}, 0}};
    const std::string bytes = binary_file(facet);
    ByteReader in = make_memory_reader(bytes, 4096);
    const InputShape shape = detect_input_form(in, static_cast<long long>(bytes.size()));
    std::string output;
    ByteWriter out = make_capture_writer(output, 1 << 12);
    const CutPlanes planes{0.002}; // 50000 strips
    std::vector<unsigned long long> reports;
    ConversionSettings settings;
    settings.bend = plain_bend(30.0f);
    settings.output = OutputForm::binary;
    PassContext context;
    context.cuts = &planes;
    context.progress = {note_written, &reports};
    const ConversionResult result = convert_part(in, shape, out, settings, context);
    ASSERT_EQ(result.outcome, ConversionOutcome::completed);
    EXPECT_EQ(result.facets_read, 1u);
    EXPECT_GT(result.facets_written, 3u * 16384u);
    std::vector<unsigned long long> wanted;
    for (unsigned long long n = 16384; n <= result.facets_written; n += 16384) {
        wanted.push_back(n);
    }
    EXPECT_EQ(reports, wanted);
}

// The size told before a large refinement: binary exactly, text near
// what a bent part takes, whatever the signs of its numbers.
void expect_same_span(const PartSpan& a, const PartSpan& b) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.x.low), std::bit_cast<std::uint32_t>(b.x.low));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.x.high), std::bit_cast<std::uint32_t>(b.x.high));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.reach.low), std::bit_cast<std::uint64_t>(b.reach.low));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.reach.high),
              std::bit_cast<std::uint64_t>(b.reach.high));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.axis_x), std::bit_cast<std::uint32_t>(b.axis_x));
    EXPECT_EQ(a.axis_spread, b.axis_spread);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.widest), std::bit_cast<std::uint32_t>(b.widest));
}

// Facets taken in batches straight from the buffer (text to text, binary
// to binary) and one at a time give the same bytes and the same figures:
// the counts, the span that decides a fold, and the bet's survey.
TEST(ConvertPaths, BatchesGiveTheFiguresOfOneAtATime) {
    const std::vector<Facet> facets = {
        {{0, 0, 1}, {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, 7},
        {{0, 0, 1}, {{2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, 0},
        {{0, 0, -1}, {{30, 0, -10}, {1, 1, -10}, {2, 1, 0.5f}}, 0},
        {{1, 0, 0}, {{3.25f, 2, 1}, {5, -2, 1e-3f}, {0, 0, 2}}, 0},
    };
    std::vector<Facet> mesh;
    mesh.reserve(200);
    // None crosses x = 0, which every plan cuts, so that the bets stand.
    for (int i = 0; i < 200; ++i) { // batches longer than one, and one left over
        mesh.push_back(facets[static_cast<std::size_t>(i) % facets.size()]);
    }
    const struct {
        const char* what;
        std::string bytes;
        InputForm form;
        OutputForm output;
    } inputs[] = {
        {"text to text", with_room_after(ascii_twin(mesh)), InputForm::ascii, OutputForm::ascii},
        {"binary to binary", binary_file(mesh), InputForm::binary, OutputForm::binary},
    };
    for (const auto& input : inputs) {
        for (const NormalSource normals :
             {NormalSource::as_read, NormalSource::from_bent_vertices}) {
            for (const bool bet : {false, true}) {
                SCOPED_TRACE(std::string(input.what) +
                             (normals == NormalSource::as_read ? ", normals as read" : "") +
                             (bet ? ", with a bet" : ""));
                SpeculativeSurvey batch_bet{start_survey(30.0f, 1e3)};
                SpeculativeSurvey step_bet{start_survey(30.0f, 1e3)};
                ConversionSetup batches;
                batches.output = input.output;
                batches.normals = normals;
                batches.echo = false;
                batches.x_angle_slots = 64;
                batches.speculation = bet ? &batch_bet : nullptr;
                ConversionSetup one_at_a_time = batches;
                one_at_a_time.path = FacetPath::stepwise_only;
                one_at_a_time.x_angle_slots = 0; // binary batches need the memo
                one_at_a_time.speculation = bet ? &step_bet : nullptr;
                const Converted a = convert_bytes(input.bytes, input.form, 30.0f, batches);
                const Converted b = convert_bytes(input.bytes, input.form, 30.0f, one_at_a_time);
                ASSERT_EQ(a.outcome, ConversionOutcome::completed);
                ASSERT_EQ(b.outcome, ConversionOutcome::completed);
                EXPECT_GT(a.stats.buffered_facets, 100);
                EXPECT_EQ(b.stats.buffered_facets, 0);
                EXPECT_TRUE(a.output == b.output);
                EXPECT_EQ(a.facets_read, 200u);
                EXPECT_EQ(a.facets_read, b.facets_read);
                EXPECT_EQ(a.facets_written, b.facets_written);
                EXPECT_EQ(a.solids, b.solids);
                expect_same_span(a.span, b.span);
                EXPECT_EQ(a.span.widest, 29.0f); // the third facet's, 1 to 30
                if (bet) {
                    EXPECT_EQ(batch_bet.survey.span.widest, 29.0f);
                    expect_identical_survey(batch_bet.survey, step_bet.survey);
                    EXPECT_EQ(batch_bet.crosses_zero, step_bet.crosses_zero);
                }
            }
        }
    }
}

TEST(ExpectedOutputBytes, BinaryExactlyTextNearly) {
    EXPECT_EQ(expected_output_bytes(OutputForm::binary, 0), 84.0);
    EXPECT_EQ(expected_output_bytes(OutputForm::binary, 3), 234.0);
    std::vector<Facet> facets;
    for (int i = 0; i < 200; ++i) {
        const float x = -40.0f + 0.4f * static_cast<float>(i);
        facets.push_back({{0, 0, 1}, {{x, 0, 1}, {x + 0.4f, 0, 1}, {x, 5, 1}}, 0});
    }
    const std::string text = ascii_twin(facets);
    ConversionSetup setup;
    setup.echo = false;
    setup.every_solid = true;
    setup.normals = NormalSource::from_bent_vertices;
    const Converted bent = convert_text(text, 30.0f, setup);
    ASSERT_EQ(bent.facets_written, 200u);
    const auto size = static_cast<double>(bent.output.size());
    EXPECT_NEAR(expected_output_bytes(OutputForm::ascii, 200), size, 0.01 * size);
}

} // namespace
} // namespace tubewrap
