/*
 * Tests that the option texts the page's fields and the command line share are turned into
 * requests, or refused with the command's own messages. Each fault function takes the typed texts
 * and a request to fill, and returns an empty string on success. Some tests also check that
 * refused parts leave the request untouched.
 */
#include "app/option_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tubewrap {
namespace {

// Options with only the radius typed, so each case isolates one value.
TubeOptionTexts radius_text(const std::string& text) {
    TubeOptionTexts options;
    options.radius = text;
    return options;
}

// Each typed value, as the page's fields and the command line give it,
// is taken or refused in the command's words.
TEST(OptionValues, TubeTextsGiveTheRequestOrTheCommandsWords) {
    struct Case {
        TubeOptionTexts options;
        std::string fault;
    };
    TubeOptionTexts both = radius_text("30");
    both.fit = true;
    TubeOptionTexts diameter;
    diameter.diameter = "1e39";
    TubeOptionTexts angle;
    angle.angle = "361";
    TubeOptionTexts inside_negative = radius_text("-5");
    inside_negative.inside = true;
    // Only a radius of 5 and an axis of z are typed, so the axis alone is at fault.
    const TubeOptionTexts axis{"5", "", "", false, false, "z", false, false};
    // Near-numbers are refused whole: a leading space or a unit suffix fails, and "-0" parses but
    // counts as a zero radius.
    const std::vector<Case> cases = {
        {radius_text("abc"), "invalid radius \"abc\": expected a number"},
        {radius_text(" 30"), "invalid radius \" 30\": expected a number"},
        {radius_text("25.5mm"), "invalid radius \"25.5mm\": expected a number"},
        {radius_text("-0"), "invalid radius \"-0\": a tube radius of 0 cannot bend the part"},
        {diameter, "invalid diameter \"1e39\": the tube diameter is beyond single precision range"},
        {angle, "invalid angle \"361\": the angle must be above 0 and at most 360 degrees"},
        {TubeOptionTexts{}, "the tube's size is needed: one of -r, -d, --angle or --fit"},
        {both, "give the tube's size once: one of -r, -d, --angle or --fit"},
        {inside_negative,
         "--inside takes a positive size (a negative one already lines the inside)"},
        {axis, "invalid axis \"z\": expected x or y"},
    };
    // The expected message names the case that fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TubeRequest tube;
        EXPECT_EQ(tube_options_fault(c.options, tube), c.fault);
    }

    // radius, diameter, angle, fit, inside, axis, center, on_surface
    const TubeOptionTexts good{"25.5", "", "", false, true, "x", false, true};
    TubeRequest tube;
    ASSERT_EQ(tube_options_fault(good, tube), "");
    EXPECT_EQ(tube.size, TubeSize::radius);
    EXPECT_EQ(tube.value, 25.5f);
    EXPECT_TRUE(tube.inside);
    EXPECT_EQ(tube.axis, TubeAxis::x);
    EXPECT_FALSE(tube.center);
    EXPECT_TRUE(tube.on_surface);
}

TEST(OptionValues, ToleranceAndFacetLimit) {
    // Starts at -1 so the test shows the value was written.
    float tolerance = -1.0f;
    EXPECT_EQ(tolerance_option_fault("0.005", tolerance), "");
    EXPECT_EQ(tolerance, 0.005f);
    EXPECT_EQ(tolerance_option_fault("-1", tolerance),
              "invalid tolerance \"-1\": a tolerance cannot be negative");
    unsigned long long count = 0;
    // A whole number in exponent form is accepted as 25,000,000, while a fraction is refused.
    EXPECT_EQ(max_facets_option_fault("2.5e7", count), "");
    EXPECT_EQ(count, 25'000'000u);
    EXPECT_EQ(max_facets_option_fault("2.5", count),
              "invalid facet limit \"2.5\": expected a whole number above 0");
}

// Where on the face: what is typed goes into the request as typed, and
// what is not keeps its default (0.1 of overlap, the default place).
TEST(OptionValues, OntoTextsFillThePlacement) {
    // The fields are at, along, overlap and engrave; typing at sets at_given.
    OntoOptionTexts typed{"-90", "12.5", "0.25", true};
    OntoRequest onto;
    EXPECT_EQ(onto_options_fault(typed, onto), "");
    EXPECT_TRUE(onto.active);
    EXPECT_TRUE(onto.at_given);
    EXPECT_EQ(onto.at, -90.0);
    EXPECT_EQ(onto.along, 12.5);
    EXPECT_EQ(onto.overlap, 0.25);
    EXPECT_TRUE(onto.engrave);

    OntoRequest plain;
    EXPECT_EQ(onto_options_fault(OntoOptionTexts{"", "", "", false}, plain), "");
    EXPECT_FALSE(plain.at_given);
    EXPECT_EQ(plain.along, 0.0);
    EXPECT_EQ(plain.overlap, 0.1);
    EXPECT_FALSE(plain.engrave);

    // After a refused overlap the request stays inactive. Reusing it shows that an overlap of
    // exactly 0 is allowed.
    OntoRequest refused;
    EXPECT_EQ(onto_options_fault(OntoOptionTexts{"", "", "-0.5", false}, refused),
              "invalid overlap \"-0.5\": an overlap cannot be negative");
    EXPECT_FALSE(refused.active);
    EXPECT_EQ(onto_options_fault(OntoOptionTexts{"", "", "0", false}, refused), "");
    EXPECT_EQ(refused.overlap, 0.0);
}

// --with-model needs the model (--onto) and a package to hold both; the
// model is named first, since without it there is nothing to hold.
TEST(OptionValues, WithModelNeedsTheModelAndA3mfOutput) {
    const std::string no_model =
        "--with-model writes the model the part is bent onto beside it: it needs --onto MODEL";
    const std::string no_package = "--with-model writes the model and the part as one 3MF "
                                   "package: name OUTPUT .3mf, or give --3mf";
    // The first argument is whether --onto is given and the second whether the output is 3MF, as
    // bend_in_page passes them.
    EXPECT_EQ(with_model_option_fault(true, true), "");
    EXPECT_EQ(with_model_option_fault(true, false), no_package);
    EXPECT_EQ(with_model_option_fault(false, true), no_model);
    EXPECT_EQ(with_model_option_fault(false, false), no_model);
}

} // namespace
} // namespace tubewrap
