// Whitespace over a ByteReader, counting lines as it goes, for the text
// readers of numbers and words alike.
#pragma once

#include "io/byte_reader.h"

#include <cstddef>

namespace tubewrap {

// Space, tab, line feed, carriage return, vertical tab, form feed.
inline bool is_whitespace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether the byte at p ends a line: a line feed, or a carriage return
// not followed by one (old Mac files). p[1] must be readable.
inline bool is_line_end(const char* p) {
    return p[0] == '\n' || (p[0] == '\r' && p[1] != '\n');
}

// Skips whitespace across refills; skip_whitespace's rare case.
bool skip_whitespace_refilling(ByteReader& in);

// Skips whitespace, counting lines. Returns false at the end of the input.
inline bool skip_whitespace(ByteReader& in) {
    const char* buffer = in.buffer;
    std::size_t pos = in.pos;
    const std::size_t end = in.end;
    while (pos < end) {
        char c = buffer[pos];
        if (!is_whitespace(c)) {
            in.pos = pos;
            return true;
        }
        if (c == '\r' && pos + 1 == end) {
            break; // whether it ends a line depends on a byte not yet read
        }
        in.line += is_line_end(buffer + pos) ? 1 : 0;
        ++pos;
    }
    in.pos = pos;
    return skip_whitespace_refilling(in);
}

} // namespace tubewrap
