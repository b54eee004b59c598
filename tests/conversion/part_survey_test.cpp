#include "conversion/part_survey.h"

#include "conversion/conversion_run.h"
#include "refine/same_survey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {
namespace {

// A plate of cells `cell` wide from x_low, two facets a cell, with a gentle
// relief, and, where asked, one facet `wide_facet` wide after the rest.
std::vector<Facet> plate(float x_low, int columns, float cell, float wide_facet = 0.0f) {
    std::vector<Facet> facets;
    auto corner = [x_low, cell](int i, int j) {
        const float x = x_low + cell * static_cast<float>(i), y = cell * static_cast<float>(j);
        return Point{x, y, static_cast<float>(0.5 + 0.2 * std::sin(x) * std::cos(y))};
    };
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < 20; ++j) {
            const Point a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1),
                        d = corner(i, j + 1);
            facets.push_back({{0, 0, 1}, {a, b, c}, 0});
            facets.push_back({{0, 0, 1}, {a, c, d}, 0});
        }
    }
    if (wide_facet > 0.0f) {
        facets.push_back(
            {{0, 0, 1}, {{x_low, 0, 0}, {x_low + wide_facet, 0, 0}, {x_low, 1, 0}}, 0});
    }
    return facets;
}

PartSurvey survey_of(const std::string& bytes, InputForm form, float radius, double tolerance) {
    ByteReader in = make_memory_reader(bytes, 4096);
    const InputShape shape = detect_input_form(in, static_cast<long long>(bytes.size()));
    EXPECT_EQ(shape.form, form);
    PartSurvey survey = start_survey(radius, tolerance);
    InputFault fault;
    PassContext context;
    EXPECT_TRUE(survey_part(in, shape, plain_bend(radius), survey, fault, context));
    return survey;
}

struct Reports {
    std::vector<long long> bytes;
    std::vector<unsigned long long> written;
};

void note_report(void* context, long long bytes_taken, unsigned long long facets_written) {
    auto& reports = *static_cast<Reports*>(context);
    reports.bytes.push_back(bytes_taken);
    reports.written.push_back(facets_written);
}

// The survey tells how far it has read every 2^14 facets, binary records
// taken in runs or text read facet by facet, and writes nothing.
TEST(PartSurveyTest, TellsHowFarItHasRead) {
    const std::vector<Facet> facets = plate(-20.0f, 1000, 0.04f); // 40000 facets
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string bytes = binary ? binary_file(facets) : ascii_twin(facets);
        ByteReader in = make_memory_reader(bytes, 4096);
        const InputShape shape = detect_input_form(in, static_cast<long long>(bytes.size()));
        PartSurvey survey = start_survey(30.0f, 0.01);
        InputFault fault;
        Reports reports;
        PassContext context;
        context.progress = {note_report, &reports};
        ASSERT_TRUE(survey_part(in, shape, plain_bend(30.0f), survey, fault, context));
        ASSERT_EQ(reports.bytes.size(), 2u); // at 16384 and 32768 facets
        EXPECT_EQ(reports.written, (std::vector<unsigned long long>{0, 0}));
        EXPECT_GT(reports.bytes[0], 0);
        EXPECT_LT(reports.bytes[0], reports.bytes[1]);
        EXPECT_LT(reports.bytes[1], static_cast<long long>(bytes.size()));
    }
}

// How facets are laid out in text, as exporters and hand edits vary it.
struct Layout {
    const char* number = "%e";        // printf's form for every number
    const char* odd_number = nullptr; // and for every seventh facet's, if set
    const char* line_end = "\n";
    bool odd_spacing = false; // every fifth facet spaced oddly: tabs, runs, split lines
};

// A part's text, each number in the layout's printf form (which may round
// it), each facet laid out as the layout says.
std::string part_text(const std::vector<Facet>& facets, const Layout& layout) {
    std::string text = std::string("solid part") + layout.line_end;
    char number[80];
    for (std::size_t i = 0; i < facets.size(); ++i) {
        const char* form =
            layout.odd_number != nullptr && i % 7 == 3 ? layout.odd_number : layout.number;
        const bool odd = layout.odd_spacing && i % 5 == 2;
        const std::string end = layout.line_end;
        const auto point = [&](const Point& p) {
            std::string line;
            for (const float v : {p.x, p.y, p.z}) {
                std::snprintf(number, sizeof number, form, static_cast<double>(v));
                line += (odd ? "\t  " : " ") + std::string(number);
            }
            return line;
        };
        text += (odd ? "\t\tFACET   normal" : "  facet normal") + point(facets[i].normal) + end;
        text += (odd ? " outer" + end + "loop" : std::string("    outer loop")) + end;
        for (const Point& v : facets[i].vertices) {
            text +=
                (odd ? std::string("v") + end + " " : std::string("      vertex")) + point(v) + end;
        }
        text += (odd ? std::string("endloop  endfacet") : "    endloop" + end + "  endfacet") + end;
    }
    return text + "endsolid part" + layout.line_end;
}

// The text with the word at `at` (up to whitespace) replaced.
std::string with_word(std::string text, std::size_t at, const std::string& to) {
    const std::size_t end = text.find_first_of(" \t\r\n", at);
    return text.replace(at, end - at, to);
}

struct TextSurvey {
    bool read;
    PartSurvey survey;
    InputFault fault;
    long long buffered_facets; // taken straight from the buffer
    long long line_memo_hits;
};

// The survey of text step by step, or with `memo_slots` (not 0), straight
// from the buffer where it can be.
TextSurvey survey_text(const std::string& text, const Bend& bend, std::size_t capacity,
                       std::size_t memo_slots) {
    ByteReader in = make_memory_reader(text, capacity);
    // As text whatever its bytes, as a file that starts "solid" is taken.
    const InputShape shape{InputForm::ascii, static_cast<long long>(text.size())};
    std::vector<LinePointSlot> slots(std::max<std::size_t>(memo_slots, 1));
    BufferedTextState state = make_buffered_text_state(slots.data(), slots.size());
    TextSurvey result{false, start_survey(bend.radius, 0.01), {}, 0, 0};
    PassContext context;
    context.text_reading = memo_slots != 0 ? &state : nullptr;
    result.read = survey_part(in, shape, bend, result.survey, result.fault, context);
    result.buffered_facets = state.buffered_facets;
    result.line_memo_hits = state.line_memo_hits;
    return result;
}

void expect_same_fault(const InputFault& a, const InputFault& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.place, b.place);
    EXPECT_EQ(a.where, b.where);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.held, b.held);
    EXPECT_EQ(a.declared, b.declared);
    EXPECT_EQ(token_text(a.found), token_text(b.found));
}

Bend moved_bend(float radius, TubeAxis axis, float around, float z) {
    Bend bend = plain_bend(radius);
    bend.axis = axis;
    bend.shift_around = around;
    bend.shift_z = z;
    return bend;
}

// The survey of text taken straight from the buffer is the step-by-step
// survey, every field to the bit, and a fault is the same fault on the
// same line: for every layout, number form and fault, placed or not, with
// refills anywhere and a memo whose every line collides.
TEST(PartSurveyTest, TextFromTheBufferSurveysAsStepByStep) {
    // Across x = 0, with facets wide enough at the end to set the spacing.
    std::vector<Facet> part = plate(-2.1f, 30, 0.15f);
    for (const Facet& wide : plate(3.0f, 2, 2.5f)) {
        part.push_back(wide);
    }
    const std::string exporter = part_text(part, {});
    // Places in the text: a facet's header, and after it its normal's
    // three numbers and its first vertex's first.
    const auto facet_at = [&exporter](int facet) {
        std::size_t at = 0;
        for (int i = 0; i <= facet; ++i) {
            at = exporter.find("facet normal", at + 1);
        }
        return at;
    };
    const auto with_normal = [&](int facet, const std::string& numbers) {
        std::string text = exporter;
        const std::size_t at = facet_at(facet) + std::string("facet normal ").size();
        return text.replace(at, text.find('\n', at) - at, numbers);
    };
    const auto with_vertex_number = [&](int facet, const std::string& number) {
        return with_word(exporter, exporter.find("vertex", facet_at(facet)) + 7, number);
    };
    const struct {
        const char* name;
        std::string text;
        bool completes;
    } cases[] = {
        {"exporter %e", exporter, true},
        {"fixed", part_text(part, {.number = "%f"}), true},
        {"capital exponents, short ones, shortest digits",
         part_text(part, {.number = "%E", .odd_number = "%.3e"}), true},
        {"no exponents", part_text(part, {.number = "%.9g", .odd_number = "%.0f"}), true},
        {"long numbers for the exact reader", part_text(part, {.odd_number = "%.25f"}), true},
        {"odd spacing", part_text(part, {.odd_spacing = true}), true},
        {"CRLF", part_text(part, {.line_end = "\r\n", .odd_spacing = true}), true},
        {"old Mac line ends", part_text(part, {.line_end = "\r"}), true},
        {"several solids", exporter + exporter + part_text(part, {.number = "%f"}), true},
        {"a normal at the edge of float range",
         with_normal(300, "3.402823e+38 -9.999999e-99 -3.402823E+38"), true},
        {"a normal of 1e+38", with_normal(300, "1.000000e+38 0.000000e+00 1.000000e+00"), true},
        {"a normal in forms the fast check leaves", with_normal(300, "+1.000000e+37 +.5e2 -0"),
         true},
        {"a word for a number mid-file", with_vertex_number(400, "1.5x"), false},
        {"a normal out of range", with_normal(300, "0 3.402824e+38 0"), false},
        {"a vertex out of range", with_vertex_number(400, "1e39"), false},
        {"nan", with_normal(300, "0 nan 1"), false},
        {"the input ends mid-facet", exporter.substr(0, facet_at(700) + 150), false},
        {"no end marker", exporter.substr(0, exporter.rfind("endsolid")), false},
    };
    const Bend bends[] = {plain_bend(30.0f), plain_bend(-12.0f),
                          moved_bend(30.0f, TubeAxis::y, 1.25f, 0.5f),
                          moved_bend(30.0f, TubeAxis::x, -0.75f, 0.0f)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long long buffered = 0, hits = 0;
        for (const Bend& bend : bends) {
            SCOPED_TRACE(moves_part(bend) ? "moved" : "as read");
            for (const std::size_t capacity :
                 {std::size_t{1} << 16, std::size_t{4096}, std::size_t{1100}}) {
                SCOPED_TRACE("read capacity " + std::to_string(capacity));
                const TextSurvey stepwise = survey_text(c.text, bend, capacity, 0);
                EXPECT_EQ(stepwise.read, c.completes);
                for (const std::size_t slots : {line_point_memo_slots, std::size_t{1}}) {
                    const TextSurvey fast = survey_text(c.text, bend, capacity, slots);
                    EXPECT_EQ(fast.read, stepwise.read);
                    expect_identical_survey(fast.survey, stepwise.survey);
                    if (!stepwise.read) {
                        expect_same_fault(fast.fault, stepwise.fault);
                    }
                    buffered += fast.buffered_facets;
                    hits += fast.line_memo_hits;
                }
            }
        }
        // The buffer took the facets before any fault (300 in 24 surveys),
        // and the memo many lines, or the comparison says little.
        EXPECT_GT(buffered, 7000);
        EXPECT_GT(hits, buffered / 2);
    }
}

// Random meshes in every layout the text reader takes, some of several
// solids, with numbers of every form (at float range's edge among them)
// and now and then a fault or a cut-short end, at radii that keep facets
// under the tolerance or set the spacing: surveyed from the buffer, the
// survey and any fault are the step-by-step ones.
TEST(PartSurveyTest, RandomTextSurveysAsStepByStep) {
    std::mt19937_64 random(17);
    std::vector<std::string> numbers = {"0",
                                        "-0",
                                        "+7",
                                        ".5",
                                        "5.",
                                        "1e5",
                                        "1E+05",
                                        "-25.000000",
                                        "1e-40",
                                        "0.12345678901234567890",
                                        "9.999999e+37",
                                        "-9.999999e-99",
                                        "1.000000e+38",
                                        "3.402823e+38",
                                        "+2.500000E-01"};
    std::uniform_real_distribution<double> spread(-30.0, 30.0);
    char number[32];
    for (int i = 0; i < 30; ++i) {
        std::snprintf(number, sizeof number, i % 3 == 0 ? "%f" : "%e", spread(random));
        numbers.push_back(number);
    }
    std::vector<std::string> with_faults = numbers;
    with_faults.insert(with_faults.end(),
                       {"1.5x", "nan", "1e39", "1\x01", "1e", "3.402824e+38", "-1.000000e+39"});
    const Bend bends[] = {plain_bend(50.0f), plain_bend(0.5f), plain_bend(-3.0f),
                          moved_bend(20.0f, TubeAxis::x, 2.5f, -1.0f)};
    int completed = 0;
    long long buffered = 0, hits = 0;
    for (int mesh = 0; mesh < 600; ++mesh) {
        const std::vector<std::string>& pool = mesh % 3 == 0 ? with_faults : numbers;
        std::string text = random_mesh(random, pool);
        if (mesh % 5 == 0) {
            text += random_mesh(random, pool);
        }
        const Bend& bend = bends[mesh % 4];
        const TextSurvey stepwise = survey_text(text, bend, 1 << 16, 0);
        completed += stepwise.read ? 1 : 0;
        for (const std::size_t capacity : {std::size_t{1} << 16, std::size_t{1100}}) {
            const std::size_t slots = mesh % 2 == 0 ? line_point_memo_slots : 1;
            const TextSurvey fast = survey_text(text, bend, capacity, slots);
            ASSERT_EQ(fast.read, stepwise.read) << "mesh " << mesh << ":\n" << text;
            expect_identical_survey(fast.survey, stepwise.survey);
            if (!stepwise.read) {
                expect_same_fault(fast.fault, stepwise.fault);
            }
            if (::testing::Test::HasFailure()) {
                FAIL() << "mesh " << mesh << ":\n" << text;
            }
            buffered += fast.buffered_facets;
            hits += fast.line_memo_hits;
        }
    }
    // Mostly whole meshes, and both paths and the memo took a good share.
    EXPECT_GT(completed, 300);
    EXPECT_GT(buffered, 4000);
    EXPECT_GT(hits, 1000);
}

// Text is surveyed through every solid, as the command converts them.
TEST(PartSurveyTest, TextIsSurveyedThroughEverySolid) {
    const std::vector<Facet> whole = plate(0.0f, 40, 0.2f);
    const std::vector<Facet> near(whole.begin(), whole.begin() + 800);
    const std::vector<Facet> far(whole.begin() + 800, whole.end());
    const PartSurvey survey =
        survey_of(ascii_twin(near) + ascii_twin(far), InputForm::ascii, 30.0f, 0.01);
    EXPECT_EQ(survey.facets, 1600u);
    expect_same_survey(survey, survey_of(ascii_twin(whole), InputForm::ascii, 30.0f, 0.01));
}

// The first pass that bends every facet whole while it surveys must give
// the survey of the pass that only surveys, bit for bit, and the bytes of
// the unrefined conversion; for binary records taken in runs across
// refills, for text taken facet by facet, and for text into text, taken
// straight from the buffer (normals computed or as read).
TEST(SpeculativeSurvey, ConvertsAndSurveysAsTheTwoPassesDo) {
    const std::vector<Facet> part = plate(0.0f, 40, 0.2f);
    const std::string binary = binary_file(part);
    const std::string text = ascii_twin(part);
    const struct {
        const char* name;
        const std::string& input;
        InputForm form;
        OutputForm output;
        NormalSource normals;
        bool buffered; // the fast path takes most facets
    } cases[] = {
        {"binary", binary, InputForm::binary, OutputForm::binary, NormalSource::from_bent_vertices,
         true},
        {"text", text, InputForm::ascii, OutputForm::binary, NormalSource::from_bent_vertices,
         false},
        {"text into text", text, InputForm::ascii, OutputForm::ascii,
         NormalSource::from_bent_vertices, true},
        {"text into text, normals as read", text, InputForm::ascii, OutputForm::ascii,
         NormalSource::as_read, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionSetup plain;
        plain.output = c.output;
        plain.normals = c.normals;
        plain.echo = false;
        plain.x_angle_slots = 64;
        plain.read_capacity = c.output == OutputForm::ascii ? 4096 : 1000;
        SpeculativeSurvey speculation{start_survey(30.0, 0.01)};
        ConversionSetup speculative = plain;
        speculative.speculation = &speculation;
        const Converted expected = convert_bytes(c.input, c.form, 30.0f, plain);
        const Converted run = convert_bytes(c.input, c.form, 30.0f, speculative);
        ASSERT_EQ(run.outcome, ConversionOutcome::completed);
        EXPECT_EQ(run.output, expected.output);
        EXPECT_EQ(run.facets_written, 1600u);
        if (c.buffered) {
            EXPECT_GT(run.stats.buffered_facets, 1000); // the fast path took them
        }
        expect_identical_survey(speculation.survey, survey_of(c.input, c.form, 30.0f, 0.01));
        EXPECT_TRUE(speculation_won(speculation, plan_refinement(speculation.survey)));
    }
}

// The bet is lost, and the conversion stops, once the plan must cut a
// facet: one across x = 0, one that sets a finer spacing, a part reaching
// past the widest spacing.
TEST(SpeculativeSurvey, StopsOnceTheBetIsLost) {
    struct Case {
        const char* name;
        std::vector<Facet> part;
    };
    const Case cases[] = {
        {"across x = 0", plate(-4.1f, 40, 0.2f)},
        {"a wide facet last", plate(0.0f, 40, 0.2f, 8.0f)},
        {"beyond a quarter turn", plate(0.0f, 300, 0.2f)},
    };
    for (const Case& c : cases) {
        // Binary, and text into text straight from the buffer.
        for (const bool text : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (text ? ", text" : ", binary"));
            const std::string bytes = text ? ascii_twin(c.part) : binary_file(c.part);
            SpeculativeSurvey speculation{start_survey(30.0, 0.01)};
            ConversionSetup setup;
            setup.output = text ? OutputForm::ascii : OutputForm::binary;
            setup.echo = false;
            setup.x_angle_slots = 64;
            setup.speculation = &speculation;
            const Converted run =
                convert_bytes(bytes, text ? InputForm::ascii : InputForm::binary, 30.0f, setup);
            EXPECT_EQ(run.outcome, ConversionOutcome::bet_lost);
            EXPECT_FALSE(speculation_stands(speculation));
            EXPECT_GT(run.stats.buffered_facets, 0);
        }
    }
}

} // namespace
} // namespace tubewrap
