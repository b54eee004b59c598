// Runs the conversion over text in memory and captures what it writes.
#pragma once

#include "stl/facet_conversion.h"

#include <cstddef>
#include <string>

namespace tubewrap {

struct Converted {
    ConversionOutcome outcome;
    std::string output;
    std::string console;
};

// A console buffer smaller than a header's echo makes it flush mid-echo.
Converted convert_with(const std::string& text, float radius, std::size_t read_capacity,
                       std::size_t write_capacity, std::size_t console_capacity = 16);

// Step by step only: an output buffer too small for a facet's text keeps
// every facet from being taken straight from the input buffer.
Converted convert_stepwise(const std::string& text, float radius,
                           std::size_t read_capacity = 1 << 16);

} // namespace tubewrap
