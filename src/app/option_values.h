// The values of the tube's options as typed (on the command line or in
// the page's fields), checked and turned into the run's request, with the
// command's words for what is wrong with one.
#pragma once

#include "conversion/tube_request.h"
#include "run/run.h"

#include <string>

namespace tubewrap {

// Empty texts are options not given.
struct TubeOptionTexts {
    std::string radius;
    std::string diameter;
    std::string angle;
    bool fit = false;
    bool inside = false;
    std::string axis = "y";
    bool center = false;
    bool on_surface = false;
};

// The tube from the size options, of which exactly one is given: "" or
// why not ("invalid radius \"abc\": expected a number").
std::string tube_options_fault(const TubeOptionTexts& options, TubeRequest& tube);

// Where on a model's face the part goes (--onto): empty texts are
// options not given.
struct OntoOptionTexts {
    std::string at;
    std::string along;
    std::string overlap;
    bool engrave = false;
};

// The placement from those options: "" or why not ("invalid overlap
// \"-1\": an overlap cannot be negative"). The face is the finder's.
std::string onto_options_fault(const OntoOptionTexts& options, OntoRequest& onto);

// "" or why not: "invalid tolerance \"-1\": a tolerance cannot be negative".
std::string tolerance_option_fault(const std::string& text, float& tolerance);

// "" or why not: "invalid facet limit \"2.5\": expected a whole number above 0".
std::string max_facets_option_fault(const std::string& text, unsigned long long& count);

// --with-model, which writes the model the part is bent onto beside it,
// in one 3MF package: "" or why not, given whether --onto names the model
// and whether the output is 3MF (by its name or --3mf).
std::string with_model_option_fault(bool onto, bool three_mf_output);

} // namespace tubewrap
