// The fixed texts of the conversion: what it writes around the numbers,
// what it echoes, and the end marker it stops at.
#pragma once

#include <string_view>

namespace tubewrap {

inline constexpr std::string_view solid_line = "solid\r\n";
inline constexpr std::string_view normal_line_head = "  facet normal ";
inline constexpr std::string_view loop_opener_line = "    outer loop \r\n";
inline constexpr std::string_view vertex_line_head = "      vertex   ";
inline constexpr std::string_view loop_closer_line = "    endloop \r\n";
inline constexpr std::string_view facet_closer_line = "  endfacet \r\n";
inline constexpr std::string_view end_solid_line = "endsolid\r\n";

// Echoed on the console after each header.
inline constexpr std::string_view printed_text = "\nprinted..\n";

inline bool is_end_marker(std::string_view token) {
    return token == "endsolid" || token == "ENDSOLID";
}

} // namespace tubewrap
