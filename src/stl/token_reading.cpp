/*
 * Skips whitespace, and reads or drops tokens and line tails over a ByteReader, scanning the
 * buffered bytes and calling refill when they run out. Each loop stores in.pos before a refill,
 * then reloads buffer, pos and end.
 */
#include "stl/token_reading.h"

namespace tubewrap {

bool skip_whitespace(ByteReader& in) {
    for (;;) {
        const char* buffer = in.buffer.get();
        std::size_t pos = in.pos;
        const std::size_t end = in.end;
        while (pos < end) {
            char c = buffer[pos];
            if (!is_whitespace(c)) {
                in.pos = pos;
                return true;
            }
            // Only line feeds are counted, so a bare carriage return adds no line.
            in.line += c == '\n' ? 1 : 0;
            ++pos;
        }
        in.pos = pos;
        if (!refill(in)) {
            return false;
        }
    }
}

bool read_token(ByteReader& in, Token& token) {
    if (!skip_whitespace(in)) {
        return false;
    }
    std::size_t length = 0;
    for (;;) {
        const char* buffer = in.buffer.get();
        std::size_t pos = in.pos;
        const std::size_t end = in.end;
        while (pos < end && !is_whitespace(buffer[pos])) {
            // Bytes past the first 299 are consumed but not kept, so the terminator always fits.
            if (length < token_capacity - 1) {
                token.text[length++] = buffer[pos];
            }
            ++pos;
        }
        in.pos = pos;
        // pos < end means whitespace ended the token. Otherwise the token may go on after a
        // refill, unless the input ends.
        if (pos < end || !refill(in)) {
            break;
        }
    }
    token.text[length] = '\0';
    token.length = length;
    return true;
}

bool skip_token(ByteReader& in) {
    if (!skip_whitespace(in)) {
        return false;
    }
    for (;;) {
        const char* buffer = in.buffer.get();
        std::size_t pos = in.pos;
        const std::size_t end = in.end;
        while (pos < end && !is_whitespace(buffer[pos])) {
            ++pos;
        }
        in.pos = pos;
        if (pos < end || !refill(in)) {
            // Returns true even when the input ends inside the token.
            return true;
        }
    }
}

void skip_rest_of_line(ByteReader& in) {
    for (;;) {
        const char* buffer = in.buffer.get();
        std::size_t pos = in.pos;
        const std::size_t end = in.end;
        // The line end itself, either '\n' or '\r', is left unread.
        while (pos < end && buffer[pos] != '\n' && buffer[pos] != '\r') {
            ++pos;
        }
        in.pos = pos;
        if (pos < end || !refill(in)) {
            return;
        }
    }
}

} // namespace tubewrap
