// The refinement of a run, planned from a survey of the whole part: the
// spacing of the cut planes that keeps every facet within the tolerance,
// the most facets that spacing can write, and the deviation it allows.
#pragma once

#include "refine/cut_planes.h"
#include "refine/deviation_bound.h"
#include "stl/facet.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tubewrap {

struct PartSurvey {
    double radius = 0.0;
    double tolerance = 0.0;
    // The widest pieces every facet allows; at most a quarter turn, so a
    // piece never spans enough of the tube for the bound to fail.
    double spacing = 0.0;
    bool spacing_bound = false;   // whether a facet, not the quarter turn, set it
    FacetShape binding;           // that facet
    double deviation_uncut = 0.0; // the largest bound of the facets narrower than the spacing
    // The largest bound per width of the wider ones that set no spacing:
    // their pieces stray at most this times the final spacing.
    double deviation_per_width = 0.0;
    double width_sum = 0.0; // of the facets' x extents
    double largest_x = 0.0; // of the corners' |x|
    double largest_y = 0.0; // of the corners' |y|
    double farthest = 0.0;  // of the corners' |radius + z|
    // The least width / bound of the facets no plane need cut whose bound
    // is above half the tolerance: the room that rounding takes from the
    // tolerance may still make them cut.
    double narrowest_per_deviation = std::numeric_limits<double>::infinity();
    unsigned long long facets = 0;
    // For the quick bound: 1 / |radius|, and the chord's and the twist's
    // constant factors.
    double radius_inverse = 0.0;
    double chord_factor = 0.0;
    double twist_factor = 0.0;
};

PartSurvey start_survey(double radius, double tolerance);

// survey_facet's rarer case, once counted: a facet that may set the
// spacing.
void survey_facet_slowly(PartSurvey& survey, const Facet& facet);

// The corners' extent.
struct FacetBox {
    float x_low, x_high, y_low, y_high, z_low, z_high;
};

inline FacetBox facet_box(const Facet& facet) {
    const Point& p = facet.vertices[0];
    const Point& q = facet.vertices[1];
    const Point& t = facet.vertices[2];
    return {std::min({p.x, q.x, t.x}), std::max({p.x, q.x, t.x}), std::min({p.y, q.y, t.y}),
            std::max({p.y, q.y, t.y}), std::min({p.z, q.z, t.z}), std::max({p.z, q.z, t.z})};
}

// deviation_bound(facet_extent(facet), width) in fewer steps: one
// division, no square root.
inline double quick_deviation_bound(const PartSurvey& survey, const FacetBox& box, double width) {
    const double w = std::min(width, static_cast<double>(box.x_high) - box.x_low);
    const double low = survey.radius + box.z_low, high = survey.radius + box.z_high;
    const double far = std::max(std::fabs(low), std::fabs(high));
    const double near =
        (low <= 0.0 && high >= 0.0) ? 0.0 : std::min(std::fabs(low), std::fabs(high));
    const double stretch = std::max(1.0, far * survey.radius_inverse);
    const double height = static_cast<double>(box.z_high) - box.z_low;
    const double twist = height == 0.0 ? 0.0 : survey.twist_factor * height / near;
    return w == 0.0 ? 0.0 : stretch * w * (survey.chord_factor * far * w + twist);
}

// The survey of a facet from its extent alone, the common case: counted,
// and true where it is within the tolerance at the spacing found so far
// whatever its normal. false leaves it to survey_facet_slowly. Inline,
// since the survey of a fine mesh is mostly this and its reading.
inline bool survey_quickly(PartSurvey& survey, const FacetBox& box) {
    ++survey.facets;
    survey.width_sum += static_cast<double>(box.x_high) - box.x_low;
    // Each facet's own maximum first: the running one then waits on one
    // comparison a facet, not two.
    survey.largest_x =
        std::max(survey.largest_x,
                 static_cast<double>(std::max(std::fabs(box.x_low), std::fabs(box.x_high))));
    survey.largest_y =
        std::max(survey.largest_y,
                 static_cast<double>(std::max(std::fabs(box.y_low), std::fabs(box.y_high))));
    survey.farthest = std::max(survey.farthest, std::max(std::fabs(survey.radius + box.z_low),
                                                         std::fabs(survey.radius + box.z_high)));
    // The spacing only narrows from here, and the bound with it. Within
    // half the tolerance, rounding cannot take it past.
    const double quick = quick_deviation_bound(survey, box, survey.spacing);
    if (quick <= survey.tolerance / 2) [[likely]] {
        if (static_cast<double>(box.x_high) - box.x_low <= survey.spacing) [[likely]] {
            survey.deviation_uncut = std::max(survey.deviation_uncut, quick);
        } else {
            survey.deviation_per_width =
                std::max(survey.deviation_per_width, quick / survey.spacing);
        }
        return true;
    }
    return false;
}

inline void survey_facet(PartSurvey& survey, const Facet& facet) {
    if (!survey_quickly(survey, facet_box(facet))) {
        survey_facet_slowly(survey, facet);
    }
}

struct RefinementPlan {
    CutPlanes planes;
    // At most this many facets are written: a facet that n planes cross
    // becomes at most 2n + 1 triangles, and at most width / spacing + 1
    // planes cross it. Saturates rather than wraps.
    unsigned long long most_facets = 0;
    bool resolvable = true;       // the spacing is not below single precision's reach
    bool coordinates_hold = true; // single precision can place the points this closely
    double rounding = 0.0;        // what rounding the points to single precision can add
    double deviation = 0.0;       // the largest the plan allows, rounding included
};

RefinementPlan plan_refinement(const PartSurvey& survey);

// A tolerance at which the plan writes at most `max_facets`, rounded up to
// two significant digits, or a negative value where none can (too many
// facets to begin with).
double fitting_tolerance(const PartSurvey& survey, unsigned long long max_facets);

// Rounded up to `digits` significant digits, so that a bound stays a bound
// when shown; a value within a millionth above a round one (the bound at
// a tolerance typed as a float, say) shows as that round one.
double rounded_up(double value, int digits);

} // namespace tubewrap
