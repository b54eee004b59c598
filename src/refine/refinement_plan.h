// The refinement of a run, planned from a survey of the whole part: the
// spacing of the cut planes that keeps every facet within the tolerance,
// the most facets that spacing can write, and the deviation it allows.
#pragma once

#include "refine/corner_extent.h"
#include "refine/cut_planes.h"
#include "refine/deviation_bound.h"
#include "stl/facet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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
    PartSpan span;          // whether the bend folds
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
    // A part carried onto a model after the bend is rounded once more
    // where it lands, up to this much farther from the origin (see
    // BentMotion::reach); 0 for a part left where it is bent.
    double moved_reach = 0.0;
};

PartSurvey start_survey(double radius, double tolerance);

// survey_facet's rarer case, once counted: a facet that may set the
// spacing.
void survey_facet_slowly(PartSurvey& survey, const Facet& facet);

// The quick bound for pieces w wide of a facet whose corners lie from
// low to high from the axis (radius + z) and span `height` in z.
inline double quick_bound(const PartSurvey& survey, double w, double low, double high,
                          double height) {
    const double far = std::max(std::fabs(low), std::fabs(high));
    const double near =
        (low <= 0.0 && high >= 0.0) ? 0.0 : std::min(std::fabs(low), std::fabs(high));
    const double stretch = std::max(1.0, far * survey.radius_inverse);
    const double twist = height == 0.0 ? 0.0 : survey.twist_factor * height / near;
    return w == 0.0 ? 0.0 : stretch * w * (survey.chord_factor * far * w + twist);
}

// deviation_bound(facet_extent(facet), width) in fewer steps: one
// division, no square root.
inline double quick_deviation_bound(const PartSurvey& survey, const Box& box, double width) {
    return quick_bound(survey, std::min(width, static_cast<double>(box.x.high) - box.x.low),
                       survey.radius + box.z.low, survey.radius + box.z.high,
                       static_cast<double>(box.z.high) - box.z.low);
}

// The largest |x|, |y| and |radius + z| from extremes: x and y from low to
// high, radius + z from `low` to `high`. The extremes' own maximum first:
// the running one then waits on one comparison, not two.
inline void note_extremes(PartSurvey& survey, const Range<float>& x, const Range<float>& y,
                          double low, double high) {
    survey.largest_x = std::max(survey.largest_x,
                                static_cast<double>(std::max(std::fabs(x.low), std::fabs(x.high))));
    survey.largest_y = std::max(survey.largest_y,
                                static_cast<double>(std::max(std::fabs(y.low), std::fabs(y.high))));
    survey.farthest = std::max(survey.farthest, std::max(std::fabs(low), std::fabs(high)));
    widen_span(survey.span, x.low, x.high, low, high);
}

// The survey of a facet from its extent alone, the common case: counted,
// and true where it is within the tolerance at the spacing found so far
// whatever its normal. false leaves it to survey_facet_slowly. Inline,
// since the survey of a fine mesh is mostly this and its reading.
inline bool survey_quickly(PartSurvey& survey, const Box& box) {
    ++survey.facets;
    const double width = static_cast<double>(box.x.high) - box.x.low;
    survey.width_sum += width;
    note_facet_width(survey.span, static_cast<float>(width));
    note_extremes(survey, box.x, box.y, survey.radius + box.z.low, survey.radius + box.z.high);
    // The spacing only narrows from here, and the bound with it. Within
    // half the tolerance, rounding cannot take it past.
    const double quick = quick_deviation_bound(survey, box, survey.spacing);
    if (quick <= survey.tolerance / 2) [[likely]] {
        if (width <= survey.spacing) [[likely]] {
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

// A run of facets surveyed as one, for a fine mesh: what the quick survey
// of each needs, gathered facet by facet with no division, and then one
// bound for all from the run's extremes. The quick bound only grows with
// a piece's width, its height and its distance from the axis, and only
// shrinks with its nearest distance, so the run's bound is at least each
// facet's; where it passes, so does each facet.
inline constexpr std::size_t facet_run_max = 64;

struct FacetRun {
    std::size_t count = 0;
    double width_sum = 0.0; // the survey's, with the run's facets added in order
    double widest = 0.0;
    double tallest = 0.0;
    Box box;
    bool crosses_zero = false; // a facet has corners on both sides of x = 0
};

inline void start_run(FacetRun& run, const PartSurvey& survey) {
    run.count = 0;
    run.crosses_zero = false;
    run.width_sum = survey.width_sum;
    run.widest = run.tallest = 0.0;
    run.box = {};
}

inline void add_to_run(FacetRun& run, const Facet& facet) {
    const Point& p = facet.vertices[0];
    const Point& q = facet.vertices[1];
    const Point& t = facet.vertices[2];
    const float x_low = least_of(p.x, q.x, t.x), x_high = greatest_of(p.x, q.x, t.x);
    const float z_low = least_of(p.z, q.z, t.z), z_high = greatest_of(p.z, q.z, t.z);
    const double width = static_cast<double>(x_high) - x_low;
    ++run.count;
    run.crosses_zero = run.crosses_zero || (x_low < 0.0f && x_high > 0.0f);
    run.width_sum += width;
    run.widest = std::max(run.widest, width);
    run.tallest = std::max(run.tallest, static_cast<double>(z_high) - z_low);
    widen(run.box.x, x_low, x_high);
    widen(run.box.y, least_of(p.y, q.y, t.y), greatest_of(p.y, q.y, t.y));
    widen(run.box.z, z_low, z_high);
}

enum class RunSurvey {
    taken,
    taken_but_for_each_bound, // each facet's own bound is still to be noted
    not_taken,                // each facet is to be surveyed on its own
};

// Takes the run into the survey where its bound is within half the
// tolerance at the spacing found so far and each facet is narrower than
// that spacing: then the survey is bit for bit what survey_quickly of each
// facet in order gives, once note_quick_bound has noted each facet's own
// bound where the run's is above the largest so far (maxima of |x|, |y|
// and |radius + z| are the run's extremes). Not taken, the survey is
// untouched.
RunSurvey survey_run(PartSurvey& survey, const FacetRun& run);

inline void note_quick_bound(PartSurvey& survey, const Facet& facet) {
    survey.deviation_uncut = std::max(
        survey.deviation_uncut, quick_deviation_bound(survey, facet_box(facet), survey.spacing));
}

// A facet with corners on both sides of x = 0, the one plane that every
// spacing has.
inline bool crosses_zero(const Facet& facet) {
    const Point& p = facet.vertices[0];
    const Point& q = facet.vertices[1];
    const Point& t = facet.vertices[2];
    return least_of(p.x, q.x, t.x) < 0.0f && greatest_of(p.x, q.x, t.x) > 0.0f;
}

struct RefinementPlan {
    CutPlanes planes;
    // At most this many facets are written: a facet that n planes cross
    // becomes at most 2n + 1 triangles, and at most width / spacing + 1
    // planes cross it. Saturates rather than wraps.
    unsigned long long most_facets = 0;
    // About this many: a facet w wide, which the planes cross at no
    // particular offset, meets w / spacing of them on average, so gives
    // 2 w / spacing + 1 triangles. At most most_facets.
    unsigned long long expected_facets = 0;
    bool resolvable = true;       // the spacing is not below single precision's reach
    bool coordinates_hold = true; // single precision can place the points this closely
    // Where they cannot, whether the tube is small enough for the bend's
    // arithmetic in doubles to be the lesser part of the fault.
    bool radius_holds = true;
    double rounding = 0.0;  // what rounding the points to single precision can add
    double deviation = 0.0; // the largest the plan allows, rounding included
};

RefinementPlan plan_refinement(const PartSurvey& survey);

// The survey of a first pass that bends every facet whole as it goes,
// betting that the plan will cut none, so that no second pass is needed.
// The bet is lost once a facet crosses x = 0, a facet sets the spacing, or
// the part reaches as far from x = 0 as the spacing; it is won where none
// of that happened and the plan's first plane past 0 lies beyond the
// part: then the only plane within the part is x = 0, and no facet
// crosses it.
struct SpeculativeSurvey {
    PartSurvey survey;
    bool crosses_zero = false;
};

inline bool speculation_stands(const SpeculativeSurvey& s) {
    return !s.crosses_zero && !s.survey.spacing_bound && s.survey.largest_x < s.survey.spacing;
}

inline bool speculation_won(const SpeculativeSurvey& s, const RefinementPlan& plan) {
    return speculation_stands(s) &&
           static_cast<double>(next_cut_plane(plan.planes, 0.0f)) > s.survey.largest_x;
}

// Where the radius does not hold: the largest radius, signed as the
// bend's, at which the arithmetic meets the tolerance, unrounded.
double fitting_radius(const PartSurvey& survey);

// A tolerance at which the plan writes at most `max_facets` (and single
// precision holds the points), or a negative value where none can (too
// many facets to begin with). Unrounded: a suggestion rounds it up. An
// estimate from this survey's figures: a survey at it tells for sure.
double fitting_tolerance(const PartSurvey& survey, unsigned long long max_facets);

// The fewest facets the plan of any tolerance can allow for the part: its
// spacing is at most a quarter turn, however coarse the tolerance.
unsigned long long fewest_facets(const PartSurvey& survey);

// Rounded up to `digits` significant digits, so that a bound stays a bound
// when shown; a value within a millionth above a round one (the bound at
// a tolerance typed as a float, say) shows as that round one.
double rounded_up(double value, int digits);

// Rounded down to `digits` significant digits: a limit that stays one.
double rounded_down(double value, int digits);

} // namespace tubewrap
