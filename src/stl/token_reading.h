// Whitespace and token reading over a ByteReader. Tokens are runs of
// non-whitespace; a token longer than the buffer is cut and the rest
// dropped, so memory stays fixed whatever the input holds.
#pragma once

#include "stl/byte_reader.h"

#include <cstddef>
#include <string_view>

namespace tubewrap {

inline constexpr std::size_t token_capacity = 300; // 299 characters and a terminator

struct Token {
    char text[token_capacity] = {};
    std::size_t length = 0;
};

inline std::string_view token_text(const Token& token) {
    return {token.text, token.length};
}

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

// Skips whitespace, then reads one token. At the end of the input returns
// false and leaves the token as it was.
bool read_token(ByteReader& in, Token& token);

// As read_token, but the token is dropped.
bool skip_token(ByteReader& in);

// Drops everything up to the next line end (not the line end itself).
void skip_rest_of_line(ByteReader& in);

} // namespace tubewrap
