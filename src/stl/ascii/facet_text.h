// The fixed texts of the conversion: what it writes around the numbers,
// what it echoes, and the end marker it stops at; and the number line.
#pragma once

#include "io/byte_writer.h"
#include "number/number_format.h"

#include <cstddef>
#include <cstring>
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

// Room a number line needs: a head of 15, three numbers of at most 15, two
// spaces and CR LF. The byte a number may write past its text is where
// the next character goes, so it needs no room of its own.
inline constexpr std::size_t number_line_room = 15 + 3 * number_text_max + 2 + 2;

// Copies a fixed text; returns one past it.
inline char* write_fixed(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Writes head, three numbers and the line end; returns one past them.
inline char* write_number_line(char* out, std::string_view head, double a, double b, double c) {
    out = write_fixed(out, head);
    out = format_number(out, a);
    *out++ = ' ';
    out = format_number(out, b);
    *out++ = ' ';
    out = format_number(out, c);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// The same line appended to a writer's buffer.
inline void write_number_line(ByteWriter& out, std::string_view head, double a, double b,
                              double c) {
    char* start = reserve_bytes(out, number_line_room);
    out.length += static_cast<std::size_t>(write_number_line(start, head, a, b, c) - start);
}

} // namespace tubewrap
