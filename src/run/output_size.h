// About how large an output is before it is written: what the front end
// tells the user before a refinement that writes a great deal.
#pragma once

#include "conversion/part_conversion.h"
#include "number/number_format.h"
#include "stl/ascii/facet_text.h"
#include "stl/input_form.h"

#include <cstddef>

namespace tubewrap {

// A text facet: its fixed words (four number lines of head, two spaces and
// CR LF, and three lines of their own), twelve numbers of 14 characters
// ("d.dddddddE+ddd") and a minus sign on about a third of them, as bent
// parts have; the sample parts written take 292.3 to 292.6 bytes a facet.
inline constexpr double ascii_facet_bytes =
    static_cast<double>(normal_line_head.size() + 3 * vertex_line_head.size() +
                        4 * std::size_t{2 + 2} + loop_opener_line.size() + loop_closer_line.size() +
                        facet_closer_line.size()) +
    12.0 * static_cast<double>(number_text_max - 1) + 4.0;

// The bytes a mesh of that many facets takes in the form.
inline double expected_output_bytes(OutputForm form, unsigned long long facets) {
    if (form == OutputForm::binary) {
        return static_cast<double>(binary_head_size) +
               static_cast<double>(binary_record_size) * static_cast<double>(facets);
    }
    return static_cast<double>(solid_line.size() + end_solid_line.size()) +
           ascii_facet_bytes * static_cast<double>(facets);
}

} // namespace tubewrap
