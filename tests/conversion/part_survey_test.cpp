#include "conversion/part_survey.h"

#include "conversion/conversion_run.h"
#include "reference/bent_mesh_check.h"
#include "refine/same_survey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace tubewrap {
namespace {

using reference::Mesh;
using reference::MeshFacet;

// A plate of cells `cell` wide from x_low, two facets a cell, with a gentle
// relief, and, where asked, one facet `wide_facet` wide after the rest.
Mesh plate(double x_low, int columns, double cell, double wide_facet = 0.0) {
    Mesh mesh;
    auto height = [](double x, double y) { return 0.5 + 0.2 * std::sin(x) * std::cos(y); };
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < 20; ++j) {
            const double x0 = x_low + cell * i, x1 = x0 + cell, y0 = cell * j, y1 = y0 + cell;
            const reference::Point a{x0, y0, height(x0, y0)}, b{x1, y0, height(x1, y0)},
                c{x1, y1, height(x1, y1)}, d{x0, y1, height(x0, y1)};
            mesh.push_back({{0, 0, 1}, {a, b, c}, 0});
            mesh.push_back({{0, 0, 1}, {a, c, d}, 0});
        }
    }
    if (wide_facet > 0.0) {
        mesh.push_back(
            {{0, 0, 1}, {{{x_low, 0, 0}, {x_low + wide_facet, 0, 0}, {x_low, 1, 0}}}, 0});
    }
    return mesh;
}

PartSurvey survey_of(const std::string& bytes, StlForm form, float radius, double tolerance) {
    ByteReader in = make_memory_reader(bytes, 4096);
    const InputShape shape = detect_input_form(in, static_cast<long long>(bytes.size()));
    EXPECT_EQ(shape.form, form);
    PartSurvey survey = start_survey(radius, tolerance);
    InputFault fault;
    EXPECT_TRUE(survey_stl(in, shape, survey, fault));
    return survey;
}

// The same facets as text, each value as the float the binary form holds.
std::string as_text(const Mesh& mesh) {
    std::string text = "solid plate\n";
    char number[32];
    auto put = [&](const reference::Point& p) {
        for (const double v : p) {
            std::snprintf(number, sizeof number, " %.9g",
                          static_cast<double>(static_cast<float>(v)));
            text += number;
        }
        text += "\n";
    };
    for (const MeshFacet& facet : mesh) {
        text += "facet normal";
        put(facet.normal);
        text += "outer loop\n";
        for (const reference::Point& v : facet.vertices) {
            text += "vertex";
            put(v);
        }
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid plate\n";
}

// The first pass that bends every facet whole while it surveys must give
// the survey of the pass that only surveys, bit for bit, and the bytes of
// the unrefined conversion; for binary records taken in runs across
// refills, and for text taken facet by facet.
TEST(SpeculativeSurvey, ConvertsAndSurveysAsTheTwoPassesDo) {
    const Mesh part = plate(0.0, 40, 0.2);
    const std::string binary = reference::binary_mesh_bytes(part);
    const std::string text = as_text(part);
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
        Mesh part;
    };
    const Case cases[] = {
        {"across x = 0", plate(-4.0, 40, 0.2)},
        {"a wide facet last", plate(0.0, 40, 0.2, 8.0)},
        {"beyond a quarter turn", plate(0.0, 300, 0.2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string binary = reference::binary_mesh_bytes(c.part);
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
