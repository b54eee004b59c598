#include "conversion/conversion_run.h"
#include "conversion/fused_text/buffered_conversion.h"

#include "app/console_echo.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tubewrap {
namespace {

// Memo slots owned by the test.
struct OwnedMemo {
    std::vector<LineTextSlot> slots;
    FusedTextState memo;
    explicit OwnedMemo(std::size_t count = line_text_memo_slots)
        : slots(count), memo(make_fused_text_state(slots.data(), count)) {}
};

struct Attempt {
    bool taken;
    ConversionStats stats;
    std::size_t pos;
    long long line;
    std::string output;
    std::string console;
    std::string first, second;
};

// One facet at the start of a well-filled buffer.
Attempt attempt(const std::string& text, float radius, FusedTextState& memo) {
    ByteReader in = make_memory_reader(text, 1 << 12);
    ensure_available(in, facet_window);
    Attempt result{};
    ByteWriter out = make_capture_writer(result.output, 1 << 10);
    ByteWriter console = make_capture_writer(result.console, 1 << 10);
    PassContext context;
    context.fused_text = &memo;
    context.echo = console_echo(console);
    PartSpan span;
    Token first, second;
    result.taken = convert_buffered_facet(in, out, {radius, false}, context, span, nullptr, first,
                                          second, result.stats);
    flush_writer(out);
    flush_writer(console);
    result.pos = in.pos;
    result.line = in.line;
    result.first = token_text(first);
    result.second = token_text(second);
    return result;
}

const std::string padding = "\n" + std::string(1100, ' ') + "endsolid\n";

const char* const taken_facets[] = {
    "  facet normal 0 0 1\n    outer loop\n      vertex 1 2 3\n      vertex 4 5 6\n"
    "      vertex 7 8 9\n    endloop\n  endfacet",
    "facet normal -1.000000e+00 0.000000e+00 -0.000000e+00\r\n outer loop\r\n"
    "  vertex -2.500000e+01 5.000000e-02 1.778176e+00\r\n  vertex 1.5 2.5 3.5\r\n"
    "  vertex -0 +7 .5\r\n endloop\r\n endfacet",
    "\tFACET\tNORMAL 5. 1e5 1E+05\n\t\tOUTER LOOP\n\t\t\tVERTEX 25.000000 0.000000 -3.141593"
    "\n\t\t\tVERTEX 1 2 3\n\t\t\tVERTEX 1 2 3\n\t\tENDLOOP\n\tENDFACET",
    "x y 0 0 1 a b v 1 2 3 v\n1\n2\n3 v 1 2 3 c d",
};

TEST(BufferedFacet, TakesCommonFacetsAsTheStepwiseReaderDoes) {
    for (const char* facet : taken_facets) {
        OwnedMemo owned;
        FusedTextState* memo = &owned.memo;
        const std::string text = std::string(facet) + padding;
        const Converted stepwise = convert_stepwise("solid\n" + text, 50.0f);
        const std::string expected_output =
            stepwise.output.substr(7, stepwise.output.size() - 7 - 10); // no solid lines
        const std::size_t facet_end = std::string(facet).size();
        const auto lines = std::count(facet, facet + facet_end, '\n');
        // Twice: the second time through the memos.
        for (int round = 0; round < 2; ++round) {
            Attempt a = attempt(text, 50.0f, *memo);
            ASSERT_TRUE(a.taken) << facet;
            EXPECT_EQ(a.stats.buffered_facets, 1);
            EXPECT_EQ(a.output, expected_output) << facet;
            EXPECT_EQ(a.pos, facet_end) << facet;
            EXPECT_EQ(a.line, 1 + lines) << facet;
            EXPECT_EQ(a.console, a.first + a.second + "\nprinted..\n");
            EXPECT_TRUE(stepwise.console.starts_with("solid\nprinted..\n" + a.console)) << facet;
        }
    }
}

TEST(BufferedFacet, LeavesEverythingElseUntouched) {
    const struct {
        const char* text;
        float radius;
    } cases[] = {
        {"endsolid x", 50.0f},
        {"ENDSOLID", 50.0f},
        {"facetfacetfacetf normal 0 0 1 outer loop vertex 1 2 3 vertex 1 2 3 vertex 1 2 3 "
         "endloop endfacet",
         50.0f},
        {"facet normal 1.5x 0 1", 50.0f},
        {"facet normal nan 0 1", 50.0f},
        {"facet normal 0.12345678901234567890 0 1", 50.0f},
        {"facet normal 1e39 0 1", 50.0f},
        {"fac\x01t normal 0 0 1", 50.0f},
        {"facet normal 0 0 1 outer loop vertex 3.4e38 0 3.4e38", 1e38f},
        {"facet normal 0 0 1 outer loop vertex 1 2 3 vertex 1 2 3 vertex 1 2 3endloop endfacet",
         50.0f},
    };
    for (const auto& c : cases) {
        OwnedMemo owned;
        FusedTextState* memo = &owned.memo;
        Attempt a = attempt(c.text + padding, c.radius, *memo);
        EXPECT_FALSE(a.taken) << c.text;
        EXPECT_EQ(a.stats.buffered_facets, 0) << c.text;
        EXPECT_EQ(a.stats.line_memo_hits, 0) << c.text;
        EXPECT_EQ(a.pos, 0u) << c.text;
        EXPECT_EQ(a.line, 1) << c.text;
        EXPECT_EQ(a.output, "") << c.text;
        EXPECT_EQ(a.console, "") << c.text;
    }
    // Beyond what the scan looks at, and ending before the facet does.
    OwnedMemo owned;
    FusedTextState* memo = &owned.memo;
    const std::string wide = "facet normal 0 0 1 outer loop vertex 1 2" + std::string(1000, ' ') +
                             "3 vertex 1 2 3 vertex 1 2 3 endloop endfacet" + padding;
    EXPECT_FALSE(attempt(wide, 50.0f, *memo).taken);
    EXPECT_FALSE(attempt(std::string(taken_facets[0]).substr(0, 150), 50.0f, *memo).taken);
}

TEST(BufferedFacet, MemosMatchOnlyWhatReadsTheSame) {
    // Each variant has the bytes of a kept run or line, but one thing
    // differs where the reading decides: a token goes on, a number is
    // longer, a line ends elsewhere. Each must be read afresh.
    const std::string base = "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 1 2 3\n"
                             "vertex 1 2 3\nendloop\nendfacet\n";
    auto changed = [&base](const std::string& from, const std::string& to) {
        std::string variant = base;
        return variant.replace(variant.find(from), from.size(), to);
    };
    // A line whose reading takes exactly the window, the whitespace that
    // ends it lying just past: the same window can read otherwise. Numbers
    // in the later keyword places let a wrong hit read on unnoticed.
    const std::string keyword = "\nvertex ";
    const std::string x = "1.00000000000000 ", y = "2.00000000000000 ";
    const std::string z(line_window_size - keyword.size() - x.size() - y.size(), '3');
    const std::string full = "facet normal 0 0 1\nouter loop" + keyword + x + y + z +
                             "\n8 1 2 3\n8 1 2 3\nendloop\nendfacet\n";
    const std::string variants[] = {
        changed("normal", "normalX"),          changed("loop\n", "loopy\n"),
        changed("endfacet", "endfacets"),      changed("3\nvertex", "34\nvertex"),
        changed("3\nvertex", "3e\nvertex"),    changed("3\nendloop", "3.\nendloop"),
        changed("3\nendloop", "3\n\nendloop"), changed("normal 0", "normal\r\n0"),
    };
    std::string full_longer = full;
    full_longer.insert(full.find(z) + z.size(), "7");
    std::vector<std::pair<std::string, std::string>> pairs = {{full, full_longer}};
    for (const std::string& variant : variants) {
        pairs.emplace_back(base, variant);
    }
    long long hits = 0;
    for (const auto& pair : pairs) {
        // Padding after the end marker keeps every facet within the scan.
        const std::string text = "solid\n" + pair.first + pair.second + pair.first + padding;
        ConversionSetup setup;
        setup.console_capacity = 100;
        Converted fast = convert_text(text, 50.0f, setup);
        Converted stepwise = convert_stepwise(text, 50.0f);
        EXPECT_EQ(fast.outcome, stepwise.outcome) << pair.second;
        EXPECT_EQ(fast.output, stepwise.output) << pair.second;
        EXPECT_EQ(fast.console, stepwise.console) << pair.second;
        EXPECT_GE(fast.stats.buffered_facets, 1) << pair.second;
        hits += fast.stats.line_memo_hits;
    }
    // Where a variant reads to its end, the first facet's repeat is taken
    // through the memo.
    EXPECT_GT(hits, 0);
}

// A vertex line of 53 bytes (its window's first 54 hold the reading and
// the whitespace that ends it) with one-digit numbers at the given places.
std::string spaced_line(const std::size_t (&places)[3], const char (&digits)[3]) {
    std::string line(53, ' ');
    line[0] = '\n';
    line[1] = 'v';
    for (int i = 0; i < 3; ++i) {
        line[places[i]] = digits[i];
    }
    return line;
}

TEST(BufferedFacet, SingleSlotMemoComparesEveryWordOfTheKey) {
    // With one slot every line meets the one kept before it. For each word
    // of the window, lines A and B differ in that word alone (one digit of
    // a number), so a key check that skips it would write A's line for B.
    for (std::size_t word = 0; word < line_window_words; ++word) {
        SCOPED_TRACE("window word " + std::to_string(word));
        const std::size_t place = 8 * word + 4;
        std::size_t places[3] = {4, 28, 52}; // in words 0, 3 and 6
        int varied = static_cast<int>(word / 3);
        if (word % 3 != 0) {
            places[1] = place;
            varied = 1;
        }
        char a_digits[3] = {'5', '5', '5'};
        char b_digits[3] = {'5', '5', '5'};
        a_digits[varied] = '1';
        b_digits[varied] = '2';
        const std::string a = spaced_line(places, a_digits);
        const std::string b = spaced_line(places, b_digits);
        // Lines start alike, so the three bytes of the next line in a
        // window are the same after each of them.
        const std::string c = "\nv 7 7 7";
        const auto facet = [&c](const std::string& first, const std::string& second) {
            return "facet normal 0 0 1\nouter loop" + first + second + c + "\nendloop\nendfacet\n";
        };
        // A A: a hit. A B and B A: B's window equals A's but for that word.
        const std::string text = "solid\n" + facet(a, a) + facet(a, b) + facet(b, b) + facet(b, a) +
                                 "endsolid" + padding;
        ConversionSetup setup;
        setup.memo_slots = 1;
        const Converted fast = convert_text(text, 50.0f, setup);
        const Converted stepwise = convert_stepwise(text, 50.0f);
        EXPECT_EQ(fast.output, stepwise.output);
        EXPECT_EQ(fast.stats.buffered_facets, 4);
        EXPECT_EQ(fast.stats.line_memo_hits, 2); // the repeats, A A and B B
    }
}

// A computed normal's line is written one facet late, in the room its
// cross product's signs keep for it; a normal with a part below 2^-100 of
// its largest (here z, which at that size might have been written as 0)
// is written at once instead. Both, between ordinary facets, must give
// the bytes of the step-by-step reader.
TEST(BufferedFacet, ComputedNormalsWrittenLateOrAtOnceAsStepByStep) {
    const std::string ordinary = "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 -5 6\n"
                                 "vertex 7 8 -9\nendloop\nendfacet\n";
    const std::string tiny_part = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                  "vertex 1 1e-15 0\nvertex 0 0 1\nendloop\nendfacet\n";
    const std::string text =
        "solid s\n" + ordinary + tiny_part + ordinary + tiny_part + tiny_part + "endsolid s\n";
    ConversionSetup computed;
    computed.normals = NormalSource::from_bent_vertices;
    const Converted fast = convert_text(with_room_after(text), 30.0f, computed);
    computed.path = FacetPath::stepwise_only;
    const Converted slow = convert_text(with_room_after(text), 30.0f, computed);
    ASSERT_EQ(slow.outcome, ConversionOutcome::completed);
    EXPECT_EQ(fast.stats.buffered_facets, 5);
    EXPECT_EQ(fast.output, slow.output);
    EXPECT_NE(slow.output.find("normal 1.0001852E-015 -1.0000000E+000 -6.1243779E-032\r\n"),
              std::string::npos)
        << slow.output;
}

TEST(BufferedFacet, RandomMeshesConvertAsStepByStep) {
    std::mt19937_64 random(11);
    std::vector<std::string> numbers = {"0",          "-0",   "+7",    ".5",
                                        "5.",         "1e5",  "1E+05", "0.12345678901234567890",
                                        "-25.000000", "1e-40"};
    std::uniform_real_distribution<double> spread(-30.0, 30.0);
    char number[32];
    for (int i = 0; i < 30; ++i) {
        std::snprintf(number, sizeof number, i % 2 == 0 ? "%e" : "%f", spread(random));
        numbers.push_back(number);
    }
    // Faults, rare enough that most meshes get far.
    std::vector<std::string> with_faults = numbers;
    with_faults.insert(with_faults.end(), {"1.5x", "nan", "1e39", "1\x01", "1e", "3.4e38"});

    const float radii[] = {50.0f, 0.01f, 1e38f};
    int completed = 0;
    long long buffered = 0, stepwise_facets = 0, hits = 0, computed_hits = 0;
    for (int mesh = 0; mesh < 600; ++mesh) {
        const std::string text = random_mesh(random, mesh % 3 == 0 ? with_faults : numbers);
        const float radius = radii[mesh % 3 == 2 ? 2 : mesh % 2];
        const Converted stepwise = convert_stepwise(text, radius);
        completed += stepwise.outcome == ConversionOutcome::completed ? 1 : 0;
        for (std::size_t capacity : {std::size_t{1} << 16, std::size_t{1100}, std::size_t{700}}) {
            ConversionSetup setup;
            setup.read_capacity = capacity;
            setup.console_capacity = 100;
            // Small memos collide often, so their key checks are exercised.
            setup.memo_slots = capacity == 700 ? 1 : capacity == 1100 ? 16 : line_text_memo_slots;
            const Converted fast = convert_text(text, radius, setup);
            ASSERT_EQ(fast.outcome, stepwise.outcome) << "mesh " << mesh << ":\n" << text;
            ASSERT_EQ(fast.output, stepwise.output) << "mesh " << mesh << ":\n" << text;
            ASSERT_EQ(fast.console, stepwise.console) << "mesh " << mesh << ":\n" << text;
            buffered += fast.stats.buffered_facets;
            stepwise_facets += fast.stats.stepwise_facets;
            hits += fast.stats.line_memo_hits;
        }
        // Normals computed from the bent corners, which a memo hit takes
        // from its slot.
        ConversionSetup computed;
        computed.normals = NormalSource::from_bent_vertices;
        computed.memo_slots = mesh % 2 == 0 ? 1 : line_text_memo_slots;
        const Converted fast = convert_text(text, radius, computed);
        computed.path = FacetPath::stepwise_only;
        const Converted slow = convert_text(text, radius, computed);
        ASSERT_EQ(fast.outcome, slow.outcome) << "mesh " << mesh << ":\n" << text;
        ASSERT_EQ(fast.output, slow.output) << "mesh " << mesh << ":\n" << text;
        computed_hits += fast.stats.line_memo_hits;
    }
    EXPECT_GT(computed_hits, 1000);
    // The meshes must mostly be whole ones, and both paths and the memo
    // must have taken a good share, or the comparison says little.
    EXPECT_GT(completed, 300);
    EXPECT_GT(buffered, 10000);
    EXPECT_GT(stepwise_facets, 1000);
    EXPECT_GT(hits, 2500);
}

// A refined conversion takes the facets no plane cuts straight from the
// buffer and leaves the others to the general reader, which cuts them:
// random meshes, and a plate across several planes, at spacings that cut
// few facets or most, with normals computed or as read and a memo of one
// slot or many, give the bytes of the step-by-step reader.
TEST(BufferedFacet, RefinedMeshesConvertAsStepByStep) {
    std::mt19937_64 random(29);
    // Small numbers only, so that a cut facet writes a few pieces.
    std::vector<std::string> numbers = {"0", "-0", "+3", ".5", "1e0", "-2.000000", "1e-40"};
    std::uniform_real_distribution<double> spread(-3.0, 3.0);
    char number[32];
    for (int i = 0; i < 30; ++i) {
        std::snprintf(number, sizeof number, i % 2 == 0 ? "%e" : "%f", spread(random));
        numbers.push_back(number);
    }
    std::vector<std::string> with_faults = numbers;
    with_faults.insert(with_faults.end(), {"1.5x", "nan", "1e39"});
    std::string plate = "solid plate\n";
    for (int i = 0; i < 400; ++i) {
        const double x = -5.0 + 0.025 * i, y = 0.5 * (i % 7);
        std::snprintf(number, sizeof number, "%e", x);
        const std::string a = number;
        std::snprintf(number, sizeof number, "%e", x + 0.025);
        const std::string b = number;
        std::snprintf(number, sizeof number, "%e", y);
        const std::string c = number;
        plate += "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n    outer loop\n"
                 "      vertex " +
                 a + " " + c +
                 " 1.000000e+00\n"
                 "      vertex " +
                 b + " " + c +
                 " 1.000000e+00\n"
                 "      vertex " +
                 b + " 1.000000e+01 1.000000e+00\n    endloop\n  endfacet\n";
    }
    plate += "endsolid plate\n";
    const CutPlanes cuts[] = {{0.4}, {5.0}};
    long long buffered = 0, stepwise_facets = 0;
    for (int mesh = 0; mesh < 300; ++mesh) {
        const std::string text =
            mesh % 10 == 0 ? plate : random_mesh(random, mesh % 3 == 0 ? with_faults : numbers);
        for (const CutPlanes& planes : cuts) {
            ConversionSetup setup;
            setup.cuts = &planes;
            setup.echo = mesh % 2 == 0;
            setup.normals = mesh % 4 < 2 ? NormalSource::from_bent_vertices : NormalSource::as_read;
            setup.memo_slots = mesh % 3 == 1 ? 1 : line_text_memo_slots;
            const Converted fast = convert_text(text, 20.0f, setup);
            setup.path = FacetPath::stepwise_only;
            const Converted slow = convert_text(text, 20.0f, setup);
            ASSERT_EQ(fast.outcome, slow.outcome) << "mesh " << mesh << ":\n" << text;
            ASSERT_EQ(fast.output, slow.output) << "mesh " << mesh << ":\n" << text;
            ASSERT_EQ(fast.console, slow.console) << "mesh " << mesh << ":\n" << text;
            ASSERT_EQ(fast.facets_written, slow.facets_written);
            buffered += fast.stats.buffered_facets;
            stepwise_facets += fast.stats.stepwise_facets;
        }
    }
    EXPECT_GT(buffered, 5000);
    EXPECT_GT(stepwise_facets, 2000);
}

} // namespace
} // namespace tubewrap
