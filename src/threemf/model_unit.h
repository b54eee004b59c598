// The units a 3MF model may be in, and their length in millimetres, the
// unit STL is taken in and the tool bends in.
#pragma once

#include <string_view>

namespace tubewrap {

enum class ModelUnit { micron, millimeter, centimeter, inch, foot, meter };

// The unit a model's `unit` attribute names; false for a name 3MF does
// not have.
bool read_model_unit(std::string_view name, ModelUnit& unit);

// As a model names it: "inch".
std::string_view model_unit_name(ModelUnit unit);

// A coordinate in millimetres, rounded to single precision once: the
// length of the unit is a fraction whose numerator, times any float, is
// exact in double (25.4 is 254 / 10), so only the division and the float
// round.
float in_millimetres(float value, ModelUnit unit);

} // namespace tubewrap
