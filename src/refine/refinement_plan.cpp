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

void survey_facet_slowly(PartSurvey& survey, const Facet& facet) {
    const FacetShape shape = facet_shape(facet, survey.radius);
    const double bound = deviation_bound(shape, survey.spacing, survey.radius);
    if (bound <= survey.tolerance) {
        survey.deviation_uncut = std::max(survey.deviation_uncut, bound);
        return;
    }
    survey.spacing = widest_piece(shape, survey.radius, survey.tolerance);
    survey.spacing_bound = true;
    survey.binding = shape;
}

RefinementPlan plan_refinement(const PartSurvey& survey) {
    RefinementPlan plan;
    plan.planes.spacing = survey.spacing;
    plan.resolvable = survey.spacing > 0.0 && survey.spacing >= finest_spacing(survey.largest_x);
    const double count = count_bound(survey, survey.spacing);
    plan.most_facets = !plan.resolvable || count >= 0x1p63 ? facet_count_max
                                                           : static_cast<unsigned long long>(count);
    plan.deviation = survey.deviation_uncut;
    if (survey.spacing_bound) {
        plan.deviation = std::max(plan.deviation,
                                  deviation_bound(survey.binding, survey.spacing, survey.radius));
    }
    return plan;
}

double fitting_tolerance(const PartSurvey& survey, unsigned long long max_facets) {
    const double room = static_cast<double>(max_facets) - 3.0 * static_cast<double>(survey.facets);
    if (room <= 0.0) {
        return -1.0;
    }
    // The spacing the count needs, and one single precision resolves.
    const double needed = std::max(2.0 * survey.width_sum / room, finest_spacing(survey.largest_x));
    if (needed <= survey.spacing) {
        return survey.tolerance;
    }
    // A bound a w^2 + b w grows at most with the square of the width, so
    // scaling the tolerance by the square of the ratio widens every
    // facet's pieces by at least the ratio.
    const double ratio = needed / survey.spacing;
    return rounded_up(survey.tolerance * ratio * ratio, 2);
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

} // namespace tubewrap
