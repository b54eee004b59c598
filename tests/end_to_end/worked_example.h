// The worked example both front ends are checked on: a two-facet part and
// its text bent at radius 50, worked out by hand from the bend's formula.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tubewrap {

// The lines, each ended by CR LF, as the output text ends them.
inline std::string crlf_lines(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

inline const std::string two_facets_input = "solid Part1\n"
                                            "  facet normal -0 0 1\n"
                                            "    outer loop\n"
                                            "      vertex 25 2 -3\n"
                                            "      vertex 0 0 0\n"
                                            "      vertex 50 10 5\n"
                                            "    endloop\n"
                                            "  endfacet\n"
                                            "  facet normal 0 -1 0\n"
                                            "    outer loop\n"
                                            "      vertex -20 3 2\n"
                                            "      vertex 25 2 -3\n"
                                            "      vertex 7 0 -50\n"
                                            "    endloop\n"
                                            "  endfacet\n"
                                            "endsolid Part1\n";

// two_facets_input bent with radius 50.
inline const std::string two_facets_output =
    crlf_lines({"solid", "  facet normal 0.0000000E+000 0.0000000E+000 1.0000000E+000",
                "    outer loop ", "      vertex   2.2533001E+001 2.0000000E+000 -8.7536196E+000",
                "      vertex   3.0616169E-015 0.0000000E+000 0.0000000E+000",
                "      vertex   4.6280903E+001 1.0000000E+001 -2.0283373E+001", "    endloop ",
                "  endfacet ", "  facet normal 0.0000000E+000 -1.0000000E+000 0.0000000E+000",
                "    outer loop ", "      vertex   -2.0249754E+001 3.0000000E+000 -2.1048283E+000",
                "      vertex   2.2533001E+001 2.0000000E+000 -8.7536196E+000",
                "      vertex   0.0000000E+000 0.0000000E+000 -5.0000000E+001", "    endloop ",
                "  endfacet ", "endsolid"});

} // namespace tubewrap
