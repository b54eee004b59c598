// Reading one decimal number the slow way: plain lexing of the text, then
// the nearest float found by comparing the text's exact decimal value with
// the exact midpoints between neighbouring floats.
#pragma once

#include <cstddef>
#include <string_view>

namespace tubewrap::reference {

enum class ReadStatus { number, no_number, out_of_range };

struct ReferenceReading {
    ReadStatus status;
    float value;       // the nearest float; infinite when out of range, 0 with no number
    std::size_t taken; // characters consumed, whitespace included
};

// Whitespace, then the longest run forming a number: an optional sign,
// digits with at most one point and at least one digit, then an exponent
// where e or E, an optional sign and a digit follow.
ReferenceReading reference_read(std::string_view text);

} // namespace tubewrap::reference
