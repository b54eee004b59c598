#include "conversion/part_survey.h"

#include "conversion/conversion_run.h"
#include "refine/same_survey.h"

#include <gtest/gtest.h>

#include <cmath>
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

PartSurvey survey_of(const std::string& bytes, StlForm form, float radius, double tolerance) {
    ByteReader in = make_memory_reader(bytes, 4096);
    const InputShape shape = detect_input_form(in, static_cast<long long>(bytes.size()));
    EXPECT_EQ(shape.form, form);
    PartSurvey survey = start_survey(radius, tolerance);
    InputFault fault;
    EXPECT_TRUE(survey_stl(in, shape, plain_bend(radius), survey, fault));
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
        ASSERT_TRUE(
            survey_stl(in, shape, plain_bend(30.0f), survey, fault, {note_report, &reports}));
        ASSERT_EQ(reports.bytes.size(), 2u); // at 16384 and 32768 facets
        EXPECT_EQ(reports.written, (std::vector<unsigned long long>{0, 0}));
        EXPECT_GT(reports.bytes[0], 0);
        EXPECT_LT(reports.bytes[0], reports.bytes[1]);
        EXPECT_LT(reports.bytes[1], static_cast<long long>(bytes.size()));
    }
}

// Text is surveyed through every solid, as the command converts them.
TEST(PartSurveyTest, TextIsSurveyedThroughEverySolid) {
    const std::vector<Facet> whole = plate(0.0f, 40, 0.2f);
    const std::vector<Facet> near(whole.begin(), whole.begin() + 800);
    const std::vector<Facet> far(whole.begin() + 800, whole.end());
    const PartSurvey survey =
        survey_of(ascii_twin(near) + ascii_twin(far), StlForm::ascii, 30.0f, 0.01);
    EXPECT_EQ(survey.facets, 1600u);
    expect_same_survey(survey, survey_of(ascii_twin(whole), StlForm::ascii, 30.0f, 0.01));
}

// The first pass that bends every facet whole while it surveys must give
// the survey of the pass that only surveys, bit for bit, and the bytes of
// the unrefined conversion; for binary records taken in runs across
// refills, and for text taken facet by facet.
TEST(SpeculativeSurvey, ConvertsAndSurveysAsTheTwoPassesDo) {
    const std::vector<Facet> part = plate(0.0f, 40, 0.2f);
    const std::string binary = binary_file(part);
    const std::string text = ascii_twin(part);
    for (const std::string* input : {&binary, &text}) {
        const StlForm form = input == &binary ? StlForm::binary : StlForm::ascii;
        SCOPED_TRACE(form == StlForm::binary ? "binary" : "text");
        ConversionSetup plain;
        plain.output = OutputForm::binary;
        plain.normals = NormalSource::from_bent_vertices;
        plain.echo = false;
        plain.wrap_slots = 64;
        plain.read_capacity = 1000;
        SpeculativeSurvey speculation{start_survey(30.0, 0.01)};
        ConversionSetup speculative = plain;
        speculative.speculation = &speculation;
        const Converted expected = convert_bytes(*input, form, 30.0f, plain);
        const Converted run = convert_bytes(*input, form, 30.0f, speculative);
        ASSERT_EQ(run.outcome, ConversionOutcome::completed);
        EXPECT_EQ(run.output, expected.output);
        EXPECT_EQ(run.facets_written, 1600u);
        if (form == StlForm::binary) {
            EXPECT_GT(run.stats.buffered_facets, 1000); // the runs were taken
        }
        expect_same_survey(speculation.survey, survey_of(*input, form, 30.0f, 0.01));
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
        SCOPED_TRACE(c.name);
        const std::string binary = binary_file(c.part);
        SpeculativeSurvey speculation{start_survey(30.0, 0.01)};
        ConversionSetup setup;
        setup.output = OutputForm::binary;
        setup.echo = false;
        setup.wrap_slots = 64;
        setup.speculation = &speculation;
        const Converted run = convert_bytes(binary, StlForm::binary, 30.0f, setup);
        EXPECT_EQ(run.outcome, ConversionOutcome::speculation_lost);
        EXPECT_FALSE(speculation_stands(speculation));
    }
}

} // namespace
} // namespace tubewrap
