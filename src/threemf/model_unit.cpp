/*
 * Maps 3MF unit names to ModelUnit values and back, and converts a coordinate to millimetres by
 * its unit's exact ratio.
 */
#include "threemf/model_unit.h"

namespace tubewrap {

namespace {

struct UnitLength {
    ModelUnit unit;
    std::string_view name;
    double numerator, denominator; // millimetres in one unit
};

// The rows stand in the enum's order, since length_of indexes this table by the enum's value.
constexpr UnitLength unit_lengths[] = {
    {ModelUnit::micron, "micron", 1, 1000},       {ModelUnit::millimeter, "millimeter", 1, 1},
    {ModelUnit::centimeter, "centimeter", 10, 1}, {ModelUnit::inch, "inch", 254, 10},
    {ModelUnit::foot, "foot", 3048, 10},          {ModelUnit::meter, "meter", 1000, 1},
};

const UnitLength& length_of(ModelUnit unit) {
    return unit_lengths[static_cast<int>(unit)];
}

} // namespace

bool read_model_unit(std::string_view name, ModelUnit& unit) {
    for (const UnitLength& length : unit_lengths) {
        if (length.name == name) {
            unit = length.unit;
            return true;
        }
    }
    return false;
}

std::string_view model_unit_name(ModelUnit unit) {
    return length_of(unit).name;
}

float in_millimetres(float value, ModelUnit unit) {
    const UnitLength& length = length_of(unit);
    // Example: 1.5 inches gives 1.5 × 254 / 10 = 38.1 in double, rounded to float only by the
    // final cast.
    return static_cast<float>(static_cast<double>(value) * length.numerator / length.denominator);
}

} // namespace tubewrap
