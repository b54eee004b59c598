#include "stl/binary/binary_reader.h"

#include "app/messages.h"
#include "conversion/conversion_run.h"
#include "stl/input_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

Converted convert_binary(const std::string& bytes, float radius) {
    ConversionSetup setup;
    setup.read_capacity = 1 << 12;
    return convert_bytes(bytes, InputForm::binary, radius, setup);
}

std::string binary_echo(std::size_t facets) {
    std::string echo = "solid\nprinted..\n";
    for (std::size_t i = 0; i < facets; ++i) {
        echo += "facetnormal\nprinted..\n";
    }
    return echo + "endsolid";
}

TEST(BinaryConversion, WritesWhatItsAsciiTwinWrites) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-40.0f, 40.0f);
    const float specials[] = {-0.0f, 0.0f, 1e-40f, 3.4e20f, -1.5f, 25.0f};
    for (int mesh = 0; mesh < 50; ++mesh) {
        std::vector<Facet> facets(static_cast<std::size_t>(mesh % 7 == 0 ? 0 : 1 + mesh % 40));
        for (Facet& facet : facets) {
            for (Point* p :
                 {&facet.normal, &facet.vertices[0], &facet.vertices[1], &facet.vertices[2]}) {
                for (float* v : {&p->x, &p->y, &p->z}) {
                    *v = random() % 5 == 0 ? specials[random() % std::size(specials)]
                                           : spread(random);
                }
            }
            facet.attribute = static_cast<std::uint16_t>(random());
        }
        SCOPED_TRACE("mesh " + std::to_string(mesh));
        const Converted binary = convert_binary(binary_file(facets), 30.0f);
        const Converted ascii = convert_stepwise(ascii_twin(facets), 30.0f);
        ASSERT_EQ(ascii.outcome, ConversionOutcome::completed);
        EXPECT_EQ(binary.outcome, ConversionOutcome::completed);
        EXPECT_EQ(binary.output, ascii.output);
        EXPECT_EQ(binary.console, binary_echo(facets.size()));

        // Binary out, normals computed: the same records either way but for
        // the attribute bytes, kept from binary and 0 from text.
        // The binary side takes records in runs, through a wrap memo, with a
        // buffer small enough that records fall across refills.
        ConversionSetup to_binary;
        to_binary.output = OutputForm::binary;
        to_binary.normals = NormalSource::from_bent_vertices;
        ConversionSetup batched = to_binary;
        batched.x_angle_slots = 16;
        batched.read_capacity = 333;
        const std::string file = binary_file(facets);
        const Converted from_binary = convert_bytes(file, InputForm::binary, 30.0f, batched);
        EXPECT_EQ(from_binary.stats.buffered_facets > 0, !facets.empty());
        const Converted from_text =
            convert_bytes(ascii_twin(facets), InputForm::ascii, 30.0f, to_binary);
        ASSERT_EQ(from_binary.output.size(), file.size());
        ASSERT_EQ(from_text.output.size(), file.size());
        EXPECT_EQ(binary_facet_count(from_binary.output), facets.size());
        for (std::size_t i = 0; i < facets.size(); ++i) {
            const std::size_t at = binary_head_size + binary_record_size * i;
            EXPECT_EQ(from_binary.output.substr(at, 48), from_text.output.substr(at, 48)) << i;
            EXPECT_EQ(from_binary.output.substr(at + 48, 2), file.substr(at + 48, 2)) << i;
            EXPECT_EQ(from_text.output.substr(at + 48, 2), std::string(2, '\0')) << i;
        }
    }
}

TEST(BinaryConversion, BendsAKnownVertex) {
    Facet facet{{0.0f, 0.0f, 1.0f}, {{25, 2, -3}, {10, 0, 1}, {0, 5, 0}}, 7};
    const Converted c = convert_binary(binary_file({facet}), 50.0f);
    EXPECT_EQ(c.output, "solid\r\n"
                        "  facet normal 0.0000000E+000 0.0000000E+000 1.0000000E+000\r\n"
                        "    outer loop \r\n"
                        "      vertex   2.2533001E+001 2.0000000E+000 -8.7536196E+000\r\n"
                        "      vertex   1.0132136E+001 0.0000000E+000 -1.6604530E-002\r\n"
                        "      vertex   3.0616169E-015 5.0000000E+000 0.0000000E+000\r\n"
                        "    endloop \r\n"
                        "  endfacet \r\n"
                        "endsolid\r\n");
}

TEST(BinaryConversion, StopsAtFacetsThatCannotBeBent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Facet good{{0, 0, 1}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0};
    struct Case {
        Facet bad;
        float radius;
        const char* message;
    };
    const Case cases[] = {
        {{{0, 0, 1}, {{1, 2, 3}, {4, nan, 6}, {7, 8, 9}}, 0},
         30.0f,
         "a coordinate is not a finite number"},
        {{{0, 0, 1}, {{1, 2, 3}, {4, 5, 6}, {-inf, 8, 9}}, 0},
         30.0f,
         "a coordinate is not a finite number"},
        {{{nan, 0, 1}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0},
         30.0f,
         "the normal is not a finite number"},
        {{{0, 0, 1}, {{3e38f, 0, 3e38f}, {4, 5, 6}, {7, 8, 9}}, 0},
         3e38f,
         "the vertex bends to a point beyond single precision range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string file = binary_file({good, good, c.bad, good});
        const Converted run = convert_binary(file, c.radius);
        EXPECT_EQ(run.outcome, ConversionOutcome::input_error);
        EXPECT_TRUE(run.console.ends_with(
            "facetnormal\nprinted..\nInput error at facet 3: " + std::string(c.message) + "\n"))
            << run.console;
        // Binary out with a wrap memo takes whole runs of records at once;
        // it must stop before the bad one and leave it to be reported.
        ConversionSetup batched;
        batched.output = OutputForm::binary;
        batched.x_angle_slots = 64;
        batched.echo = false;
        const Converted binary = convert_bytes(file, InputForm::binary, c.radius, batched);
        EXPECT_EQ(binary.outcome, ConversionOutcome::input_error);
        EXPECT_EQ(binary.console, "Input error at facet 3: " + std::string(c.message) + "\n");
        EXPECT_EQ(binary.facets_read, 2u);
    }
}

// Each of the twelve floats alone decides: an infinity or NaN anywhere is
// neither finite nor tame; a z of 2^125 or more in size is finite but not
// tame, an x, y or normal part of any finite size is both.
TEST(BinaryRecord, EachFloatDecidesFiniteAndTame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float signalling = std::numeric_limits<float>::signaling_NaN();
    const float big_z = 0x1p125f, below_big_z = std::nextafter(0x1p125f, 0.0f);
    struct Case {
        float value;
        bool finite, tame_as_z, tame_elsewhere;
    };
    const Case cases[] = {
        {nan, false, false, false},        {-nan, false, false, false},
        {signalling, false, false, false}, {inf, false, false, false},
        {-inf, false, false, false},       {big_z, true, false, true},
        {-big_z, true, false, true},       {3.4e38f, true, false, true},
        {below_big_z, true, true, true},   {-below_big_z, true, true, true},
        {1e-45f, true, true, true},        {-0.0f, true, true, true},
    };
    const Facet plain{{0, 0, 1}, {{1, 2, 3}, {-4, 5, 6}, {7, -8, 9}}, 0x0102};
    ASSERT_TRUE(record_is_finite(binary_record(plain).data()));
    ASSERT_TRUE(record_is_tame(binary_record(plain).data()));
    for (const Case& c : cases) {
        for (std::size_t at = 0; at < 12; ++at) {
            SCOPED_TRACE(std::to_string(c.value) + " at float " + std::to_string(at));
            std::string record = binary_record(plain);
            std::memcpy(record.data() + 4 * at, &c.value, 4);
            const bool is_z = at >= 3 && at % 3 == 2; // z of a vertex, not of the normal
            EXPECT_EQ(record_is_finite(record.data()), c.finite);
            EXPECT_EQ(record_is_tame(record.data()), is_z ? c.tame_as_z : c.tame_elsewhere);
        }
    }
}

// Records whose z is too large to be tame leave the run of records to the
// general loop, which bends them as it bends any: the same bytes as
// without runs.
TEST(BinaryConversion, RecordsThatAreNotTameAreBentOneByOne) {
    const Facet plain{{0, 0, 1}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 7};
    const Facet high{{0, 0, 1}, {{1, 2, 3e38f}, {4, 5, 6}, {7, 8, 9}}, 8};
    const Facet low{{0, 0, 1}, {{1, 2, 3}, {4, 5, -0x1p125f}, {-7, 8, 9}}, 9};
    const std::string file = binary_file({plain, high, plain, plain, low, plain});
    ConversionSetup one_by_one;
    one_by_one.output = OutputForm::binary;
    one_by_one.normals = NormalSource::from_bent_vertices;
    one_by_one.echo = false;
    ConversionSetup in_runs = one_by_one;
    in_runs.x_angle_slots = 16;
    const Converted expected = convert_bytes(file, InputForm::binary, 30.0f, one_by_one);
    const Converted run = convert_bytes(file, InputForm::binary, 30.0f, in_runs);
    ASSERT_EQ(expected.outcome, ConversionOutcome::completed);
    EXPECT_EQ(expected.stats.buffered_facets, 0);
    EXPECT_EQ(run.outcome, ConversionOutcome::completed);
    EXPECT_EQ(run.stats.buffered_facets, 4);
    EXPECT_EQ(run.output, expected.output);
}

TEST(BinaryConversion, ReadLengthMustMatchTheCount) {
    const Facet facet{{0, 0, 1}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0};
    std::string three = binary_file({facet, facet, facet});
    // Known only as it is read (a pipe): cut short, or going on.
    const Converted cut = convert_binary(three.substr(0, three.size() - 1), 30.0f);
    EXPECT_EQ(cut.outcome, ConversionOutcome::input_error);
    EXPECT_TRUE(cut.console.ends_with("\nInput error: the binary STL holds 2 of its 3 facets\n"))
        << cut.console;
    const Converted longer = convert_binary(three + "x", 30.0f);
    EXPECT_EQ(longer.outcome, ConversionOutcome::input_error);
    EXPECT_TRUE(
        longer.console.ends_with("\nInput error: the binary STL goes on after its 3 facets\n"))
        << longer.console;
}

TEST(InputForm, SizeDecidesThenText) {
    const std::string solid_header = binary_head(2, "solid exported by a CAD program");
    const std::string record(binary_record_size, '\0');
    const std::string ascii =
        "solid part\nfacet normal 0 0 1\nouter loop\n vertex 1 2 3\n" + std::string(60, ' ');
    struct Case {
        const char* name;
        std::string head;
        long long size;
        InputForm form;
    };
    const Case cases[] = {
        {"binary header starting with solid", solid_header, 184, InputForm::binary},
        {"no facets, exactly 84 bytes", binary_head(0), 84, InputForm::binary},
        {"ASCII text", ascii.substr(0, binary_head_size), 5000, InputForm::ascii},
        {"short ASCII", "solid\nendsolid\n", 15, InputForm::ascii},
        {"UTF-8 name", "solid d\xc3\xa9p\xc3\xb4t\nendsolid\n", 22, InputForm::ascii},
        // All text, count bytes included: the size rule fails, the text rule holds.
        {"text header, size off", "solid" + std::string(79, ' '), 183, InputForm::ascii},
        {"binary, a byte short", binary_head(2), 183, InputForm::damaged_binary},
        {"binary, a byte over", binary_head(2), 185, InputForm::damaged_binary},
        {"binary from a pipe", binary_head(2), -1, InputForm::binary},
        {"text from a pipe", ascii.substr(0, binary_head_size), -1, InputForm::ascii},
        {"DEL in the head", "solid\x7f", 6, InputForm::damaged_binary},
        {"empty", "", 0, InputForm::ascii},
        {"ZIP entry first", std::string("PK\x03\x04\x14\0", 6), 9000, InputForm::three_mf},
        {"ZIP from a pipe", std::string("PK\x03\x04\x14\0", 6), -1, InputForm::three_mf},
        {"empty ZIP", std::string("PK\x05\x06", 4) + std::string(18, '\0'), 22,
         InputForm::three_mf},
        {"cut after the signature", "PK\x03", 3, InputForm::damaged_binary},
        // The size rule comes first: a binary header may begin with anything.
        {"binary header beginning PK", std::string("PK\x03\x04") + binary_head(2).substr(4), 184,
         InputForm::binary},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form_of_head(c.head, c.size), c.form) << c.name;
    }
}

// A head that passes for text, but whose count bytes no UTF-8 text holds
// and whose size is the head and whole records: a binary file with a wrong
// count, such as the 0xFFFFFFFF some writers leave for one unknown.
TEST(InputForm, CountThatCannotBeTextMarksADamagedBinary) {
    const std::string header = "solid exported" + std::string(66, ' ');
    struct Case {
        const char* name;
        std::string count; // bytes 80 to 83
        long long size;
        InputForm form;
    };
    const Case cases[] = {
        {"0xFFFFFFFF, 12 whole records", "\xff\xff\xff\xff", 84 + 50 * 12,
         InputForm::damaged_binary},
        {"0xFFFFFFFF, no records", "\xff\xff\xff\xff", 84, InputForm::damaged_binary},
        {"0xFFFFFFFF, a byte more than whole records", "\xff\xff\xff\xff", 84 + 50 * 12 + 1,
         InputForm::ascii},
        {"0xFFFFFFFF, a byte less", "\xff\xff\xff\xff", 84 + 50 * 12 - 1, InputForm::ascii},
        {"0xFFFFFFFF from a pipe", "\xff\xff\xff\xff", -1, InputForm::ascii},
        {"0xC0, never in UTF-8", "\xc0   ", 84 + 50 * 3, InputForm::damaged_binary},
        {"0xC1, never in UTF-8", "   \xc1", 84 + 50 * 3, InputForm::damaged_binary},
        {"0xC2 begins a character", "\xc2\xa9  ", 84 + 50 * 3, InputForm::ascii},
        {"0xF4 begins a character", "\xf4\x8f\xbf\xbf", 84 + 50 * 3, InputForm::ascii},
        {"0xF5, never in UTF-8", " \xf5  ", 84 + 50 * 3, InputForm::damaged_binary},
        {"text count", "1 2 ", 84 + 50 * 3, InputForm::ascii},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form_of_head(header + c.count, c.size), c.form) << c.name;
    }
    // Only the count's bytes weigh: a header byte that is no UTF-8 does not.
    const std::string latin1 = "solid Geh\xe4use f\xfcr" + std::string(63, ' ') + "1 2 ";
    EXPECT_EQ(form_of_head(latin1, 84 + 50 * 3), InputForm::ascii);
}

TEST(InputForm, DamagedBinaryIsNamedByItsCounts) {
    const std::string head = binary_head(1000);
    struct Case {
        long long size;
        const char* message;
    };
    const Case cases[] = {
        {84 + 50 * 998 + 20, "Input error: the binary STL holds 998 of its 1000 facets\n"},
        {84 + 50 * 1000 + 7, "Input error: the binary STL goes on after its 1000 facets\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        ByteWriter console = make_capture_writer(shown);
        InputFault fault;
        describe_damaged_binary(head, c.size, fault);
        show_input_fault(console, FaultVoice::dialogue, "", fault);
        flush_writer(console);
        EXPECT_EQ(shown, c.message);
    }
}

} // namespace
} // namespace tubewrap
