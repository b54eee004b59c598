// The refinement of a run, planned from a survey of the whole part: the
// spacing of the cut planes that keeps every facet within the tolerance,
// the most facets that spacing can write, and the deviation it allows.
#pragma once

#include "refine/cut_planes.h"
#include "refine/deviation_bound.h"
#include "stl/facet.h"

namespace tubewrap {

struct PartSurvey {
    double radius = 0.0;
    double tolerance = 0.0;
    // The widest pieces every facet allows; at most a quarter turn, so a
    // piece never spans enough of the tube for the bound to fail.
    double spacing = 0.0;
    bool spacing_bound = false; // whether a facet, not the quarter turn, set it
    FacetShape binding;         // that facet
    double deviation_uncut = 0.0; // the largest bound of the facets that set no spacing
    double width_sum = 0.0;       // of the facets' x extents
    double largest_x = 0.0;       // of the corners' |x|
    unsigned long long facets = 0;
};

PartSurvey start_survey(double radius, double tolerance);

void survey_facet(PartSurvey& survey, const Facet& facet);

struct RefinementPlan {
    CutPlanes planes;
    // At most this many facets are written: a facet that n planes cross
    // becomes at most 2n + 1 triangles, and at most width / spacing + 1
    // planes cross it. Saturates rather than wraps.
    unsigned long long most_facets = 0;
    bool resolvable = true;  // the spacing is not below single precision's reach
    double deviation = 0.0;  // the largest the plan allows
};

RefinementPlan plan_refinement(const PartSurvey& survey);

// A tolerance at which the plan writes at most `max_facets`, rounded up to
// two significant digits, or a negative value where none can (too many
// facets to begin with).
double fitting_tolerance(const PartSurvey& survey, unsigned long long max_facets);

// Rounded up to `digits` significant digits, so that a bound stays a bound
// when shown; a value a hair above a round one (the root of the bound, say)
// shows as that round one.
double rounded_up(double value, int digits);

} // namespace tubewrap
