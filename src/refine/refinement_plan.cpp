#include "refine/refinement_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tubewrap {

namespace {

constexpr unsigned long long facet_count_max = std::numeric_limits<unsigned long long>::max();

// The bound of the count for a spacing, as a double (it may exceed any
// integer).
double count_bound(const PartSurvey& survey, double spacing) {
    if (std::isinf(spacing)) {
        return static_cast<double>(survey.facets);
    }
    return 2.0 * survey.width_sum / spacing + 3.0 * static_cast<double>(survey.facets);
}

// What rounding the points to single precision can add, in a bound that
// is quick and loose: a written point is rounded to single precision,
// half a unit in the last place of each coordinate at most (the text's
// eight digits are as fine): new x up to the farthest reach, y as read,
// new z up to the farthest reach plus the radius. A cut point's y and z
// are rounded so before the bend, which carries that over at most as far
// again.
double quick_coordinate_rounding(const PartSurvey& survey) {
    const double far = survey.farthest;
    const double z = far + std::fabs(survey.radius);
    return std::ldexp(std::sqrt(far * far + survey.largest_y * survey.largest_y + z * z), -23);
}

// What the bend's arithmetic in doubles can stray by: some units of 2^-53
// of the reach and of the radius, the angle's included.
double bend_arithmetic_error(const PartSurvey& survey) {
    const double radius = std::fabs(survey.radius);
    return std::ldexp(survey.farthest * (1.0 + survey.largest_x / radius) + radius, -49);
}

// The same, closely, for a tube so large against the part that the quick
// bound's radius term swamps the tolerance: the new z is the height less
// how far the tube falls away, reach * (1 - cos angle), at most the reach
// times half the angle squared; the new x is at most the reach times the
// angle. The cut point is rounded in the flat part's own terms, and the
// bend's own arithmetic in doubles adds some units of 2^-53 of the reach
// and of the radius.
double close_coordinate_rounding(const PartSurvey& survey) {
    const double far = survey.farthest;
    const double radius = std::fabs(survey.radius);
    const double angle = survey.largest_x / radius;
    const double height = std::max(std::fabs(survey.span.reach.low - survey.radius),
                                   std::fabs(survey.span.reach.high - survey.radius));
    const double x = far * std::min(1.0, angle);
    const double y = survey.largest_y;
    const double z = height + far * std::min(2.0, angle * angle / 2.0);
    const double written = std::sqrt(x * x + y * y + z * z);
    const double cut = std::sqrt(y * y + height * height);
    return std::ldexp(written + cut, -24) + bend_arithmetic_error(survey);
}

// The rounding of a moved part's points where they land: a float step at
// most of their distance from the origin there. The pieces are those of
// the part bent where it is, so that the part moved is that part to the
// rounding; the points must still hold the tolerance where they land.
double moved_rounding(const PartSurvey& survey) {
    if (survey.moved_reach == 0.0) {
        return 0.0;
    }
    const double far = survey.farthest;
    const double z = far + std::fabs(survey.radius);
    const double bent = std::sqrt(far * far + survey.largest_y * survey.largest_y + z * z);
    return std::ldexp(bent + survey.moved_reach, -24);
}

// The quick bound where it leaves room in the tolerance, which keeps the
// plan of every part it serves as it was; the close one where it does not.
double coordinate_rounding(const PartSurvey& survey) {
    const double quick = quick_coordinate_rounding(survey);
    if (quick < survey.tolerance / 2) {
        return quick;
    }
    return std::min(quick, close_coordinate_rounding(survey));
}

} // namespace

PartSurvey start_survey(double radius, double tolerance) {
    PartSurvey survey;
    survey.radius = radius;
    survey.tolerance = tolerance;
    survey.spacing = std::fabs(radius) * std::numbers::pi / 2.0;
    survey.radius_inverse = 1.0 / std::fabs(radius);
    survey.chord_factor = higher_order_room / (8.0 * radius * radius);
    survey.twist_factor = higher_order_room / 4.0;
    return survey;
}

RunSurvey survey_run(PartSurvey& survey, const FacetRun& run) {
    if (!(run.widest <= survey.spacing)) {
        return RunSurvey::not_taken;
    }
    // As far as the farthest facet, and no nearer than the nearest: where
    // the run's z straddles the axis, 0.
    const double low = survey.radius + run.box.z.low, high = survey.radius + run.box.z.high;
    const double bound = quick_bound(survey, run.widest, low, high, run.tallest);
    if (!(bound <= survey.tolerance / 2)) {
        return RunSurvey::not_taken;
    }
    survey.facets += run.count;
    survey.width_sum = run.width_sum;
    note_facet_width(survey.span, static_cast<float>(run.widest));
    note_extremes(survey, run.box.x, run.box.y, low, high);
    return bound > survey.deviation_uncut ? RunSurvey::taken_but_for_each_bound : RunSurvey::taken;
}

void survey_facet_slowly(PartSurvey& survey, const Facet& facet) {
    const FacetShape shape = facet_shape(facet, survey.radius);
    const double bound = deviation_bound(shape, survey.spacing, survey.radius);
    if (bound <= survey.tolerance) {
        if (shape.width > survey.spacing) {
            survey.deviation_per_width =
                std::max(survey.deviation_per_width, bound / survey.spacing);
            return;
        }
        survey.deviation_uncut = std::max(survey.deviation_uncut, bound);
        if (bound > survey.tolerance / 2) {
            survey.narrowest_per_deviation =
                std::min(survey.narrowest_per_deviation, shape.width / bound);
        }
        return;
    }
    survey.spacing = widest_piece(shape, survey.radius, survey.tolerance);
    survey.spacing_bound = true;
    survey.binding = shape;
}

RefinementPlan plan_refinement(const PartSurvey& survey) {
    RefinementPlan plan;
    plan.rounding = coordinate_rounding(survey);
    plan.coordinates_hold = plan.rounding + moved_rounding(survey) < survey.tolerance / 2;
    // The radius is at fault where the arithmetic takes more than a
    // quarter of the tolerance and the rounding of the points themselves
    // leaves a quarter.
    const double arithmetic = bend_arithmetic_error(survey);
    plan.radius_holds = plan.coordinates_hold || arithmetic < survey.tolerance / 4 ||
                        plan.rounding - arithmetic >= survey.tolerance / 4;
    // The geometry keeps what rounding leaves. A bound a w^2 + b w shrinks
    // at least as the width does: narrowing every piece by the ratio of
    // what is left to the tolerance keeps the facets that set the spacing
    // within it, and the facets no plane had to cut get cut where they
    // need it.
    const double left = survey.tolerance - plan.rounding;
    const double ratio = plan.coordinates_hold ? left / survey.tolerance : 1.0;
    const double spacing = plan.coordinates_hold ? std::min(survey.spacing * ratio,
                                                            survey.narrowest_per_deviation * left)
                                                 : survey.spacing;
    plan.planes.spacing = spacing;
    plan.resolvable = spacing > 0.0 && spacing >= finest_spacing(survey.largest_x);
    const double count = count_bound(survey, spacing);
    plan.most_facets = !plan.resolvable || !plan.coordinates_hold || count >= 0x1p63
                           ? facet_count_max
                           : static_cast<unsigned long long>(count);
    const double expected =
        std::isinf(spacing) ? static_cast<double>(survey.facets)
                            : 2.0 * survey.width_sum / spacing + static_cast<double>(survey.facets);
    plan.expected_facets = expected < static_cast<double>(plan.most_facets)
                               ? static_cast<unsigned long long>(expected)
                               : plan.most_facets;
    // A bound a w^2 + b w shrinks at least as the width does.
    double geometry = std::max(survey.deviation_uncut, survey.deviation_per_width * spacing);
    if (survey.spacing_bound) {
        geometry = std::max(geometry, deviation_bound(survey.binding, spacing, survey.radius));
    }
    plan.deviation = std::min(geometry, left) + plan.rounding;
    return plan;
}

double fitting_radius(const PartSurvey& survey) {
    // The arithmetic's error within a quarter of the tolerance, which the
    // rounding of so flat a part leaves room for.
    const double reach = survey.farthest - std::fabs(survey.radius); // the part's own height
    const double largest =
        std::ldexp(survey.tolerance / 4, 49) - 2.0 * std::fabs(reach) - survey.largest_x;
    return std::copysign(std::max(largest, 0.0), survey.radius);
}

double fitting_tolerance(const PartSurvey& survey, unsigned long long max_facets) {
    const RefinementPlan plan = plan_refinement(survey);
    if (!plan.coordinates_hold) { // the points hold at any tolerance above twice their rounding
        return std::nextafter(2.0 * (plan.rounding + moved_rounding(survey)),
                              std::numeric_limits<double>::infinity());
    }
    const double room = static_cast<double>(max_facets) - 3.0 * static_cast<double>(survey.facets);
    if (room <= 0.0) {
        return -1.0;
    }
    // The spacing the count needs, and one single precision resolves.
    const double needed = std::max(2.0 * survey.width_sum / room, finest_spacing(survey.largest_x));
    if (needed <= plan.planes.spacing) {
        return survey.tolerance;
    }
    // A bound a w^2 + b w grows at most with the square of the width, so
    // scaling what the geometry may take by the square of the ratio widens
    // every facet's pieces by at least the ratio.
    const double ratio = needed / plan.planes.spacing;
    return plan.rounding + (survey.tolerance - plan.rounding) * ratio * ratio;
}

unsigned long long fewest_facets(const PartSurvey& survey) {
    const double count = count_bound(survey, std::fabs(survey.radius) * std::numbers::pi / 2.0);
    return count >= 0x1p63 ? facet_count_max : static_cast<unsigned long long>(count);
}

double rounded_up(double value, int digits) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return value;
    }
    // The digits as a whole number n, and the value as n over, or times, a
    // power of ten, which is exact up to 10^22: the result then prints as
    // those digits.
    const int exponent = static_cast<int>(std::floor(std::log10(value))) - (digits - 1);
    const double power = std::pow(10.0, std::abs(exponent));
    const double scaled = exponent < 0 ? value * power : value / power;
    const double digits_value = std::ceil(scaled * (1.0 - 1e-6));
    return exponent < 0 ? digits_value / power : digits_value * power;
}

double rounded_down(double value, int digits) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return value;
    }
    const int exponent = static_cast<int>(std::floor(std::log10(value))) - (digits - 1);
    const double power = std::pow(10.0, exponent);
    return std::floor(value / power) * power;
}

} // namespace tubewrap
